/*
 * Sorts addresses by whether they carry a command marker, and turns those away without running a
 * handler. Navigations and new-window requests share one test, platform::is_command_address, fed
 * by command_markers. The make_ functions bind these rules into hooks for the shell.
 */
#include "bridge/navigation_hook.hpp"

#include "bridge/page_command.hpp"
#include "bridge/window_commands.hpp"
#include "common/url.hpp"
#include "platform/page_command_script.hpp"

namespace nimbra::bridge {

bool main_navigation_hook(const CommandTable& commands, const std::string& url) {
    return !is_command_address(commands, url);
}

void main_new_window_request(const AppHandle& app, const CommandTable& commands, const std::string& url) {
    if (is_command_address(commands, url)) return;
    const auto current = app.shell().current_url(main_window_label);
    // The window's own address is compared, not url, so a service page may still link to other
    // sites. An unknown current address drops the request.
    if (!current || !same_http_origin(*current, app.config().service_origin)) return;
    open_external_link(app, url);
}

bool is_command_address(const CommandTable& commands, const std::string& url) {
    return platform::is_command_address(command_markers(commands), url);
}

platform::NavigationHook make_main_navigation_hook(CommandTable commands) {
    // The markers are taken out once here, so a navigation does not rebuild the list.
    return [markers = command_markers(commands)](const std::string& url) {
        return !platform::is_command_address(markers, url);
    };
}

platform::NewWindowHook make_main_new_window_hook(AppHandle app, CommandTable commands) {
    return [app = std::move(app), commands = std::move(commands)](const std::string& url) {
        main_new_window_request(app, commands, url);
    };
}

}  // namespace nimbra::bridge
