#include "bridge/navigation_hook.hpp"

#include "bridge/page_command.hpp"
#include "platform/page_command_script.hpp"

namespace nimbra::bridge {

bool main_navigation_hook(const CommandTable& commands, const std::string& url) {
    return !is_command_address(commands, url);
}

bool is_command_address(const CommandTable& commands, const std::string& url) {
    return platform::is_command_address(command_markers(commands), url);
}

platform::NavigationHook make_main_navigation_hook(CommandTable commands) {
    return [markers = command_markers(commands)](const std::string& url) {
        return !platform::is_command_address(markers, url);
    };
}

platform::CommandAddress make_command_address(CommandTable commands) {
    return [markers = command_markers(commands)](const std::string& url) {
        return platform::is_command_address(markers, url);
    };
}

}  // namespace nimbra::bridge
