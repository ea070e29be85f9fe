#pragma once
// The main window's navigation hook. Commands never run from a navigation:
// the page's own command navigations are cancelled in the page and reach the
// bridge as page commands (page_command.hpp); any navigation to a command
// address that still gets here (a frame's, a new window's, a redirect) is
// cancelled and runs nothing.

#include <string>

#include "bridge/command_table.hpp"
#include "platform/shell.hpp"

namespace nimbra::bridge {

// Decides one navigation of the main window: false (cancel) when the address
// carries some row's marker, true otherwise.
[[nodiscard]] bool main_navigation_hook(const CommandTable& commands, const std::string& url);

// True when some row's marker is in the address.
[[nodiscard]] bool is_command_address(const CommandTable& commands, const std::string& url);

// The hook bound to the table's markers.
[[nodiscard]] platform::NavigationHook make_main_navigation_hook(CommandTable commands);

// is_command_address bound to the table's markers.
[[nodiscard]] platform::CommandAddress make_command_address(CommandTable commands);

}  // namespace nimbra::bridge
