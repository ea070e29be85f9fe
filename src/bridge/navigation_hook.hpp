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

// A request of the main window's pages or frames for a new window
// (target=_blank, window.open): the address opens in the user's browser
// through open_external_link's checks (absolute http or https only), and
// only while the main window shows a page of the service origin. A command
// address never opens. No request gets a window of the program.
void main_new_window_request(const AppHandle& app, const CommandTable& commands, const std::string& url);

// True when some row's marker is in the address.
[[nodiscard]] bool is_command_address(const CommandTable& commands, const std::string& url);

// The hook bound to the table's markers.
[[nodiscard]] platform::NavigationHook make_main_navigation_hook(CommandTable commands);

// main_new_window_request bound to its own copies of the handle and the table.
[[nodiscard]] platform::NewWindowHook make_main_new_window_hook(AppHandle app, CommandTable commands);

}  // namespace nimbra::bridge
