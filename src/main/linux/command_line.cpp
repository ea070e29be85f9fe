/*
 * Picks the launcher's action from the arguments and builds the answers from the build settings;
 * printing and ending the process are left to the caller.
 */
#include "main/linux/command_line.hpp"

#include <string_view>

#include "build_settings.hpp"

namespace nimbra::main_linux {

LauncherAction launcher_action(std::span<char* const> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // A null entry is read as empty text, since a string_view must not be built from a null
        // pointer.
        const std::string_view argument = arguments[i] != nullptr ? arguments[i] : "";
        if (argument == "--version") return LauncherAction::print_version;
        if (argument == "--help" || argument == "-h") return LauncherAction::print_help;
    }
    return LauncherAction::run;
}

std::string version_text() { return std::string(build::product_name) + " " + build::version + "\n"; }

std::string help_text() {
    return std::string("Usage: nimbra [--help | --version]\n\n") + build::product_name + ": " + build::summary +
           ".\nStarts " + build::product_name +
           ", or shows the window of the one that runs already.\n"
           "Other arguments are ignored.\n\n"
           "  -h, --help  print this help and exit\n"
           "  --version   print the version and exit\n";
}

}  // namespace nimbra::main_linux
