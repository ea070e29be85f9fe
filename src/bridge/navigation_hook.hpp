#pragma once
// The page bridge: a navigation of the main window whose address carries a
// marker is cancelled and runs the marker's command instead.

#include <string>

#include "bridge/command_table.hpp"
#include "core/app_handle.hpp"
#include "platform/shell.hpp"

namespace nimbra::bridge {

// Decides one navigation of the main window; true lets it proceed. The first
// row of `commands` whose marker the address carries decides; no marker, and
// the navigation proceeds. Commands run only when the main window shows a
// page of the service origin and the address is on the service origin: any
// other marked navigation is cancelled and runs nothing. The window's command
// addresses (make_command_address) keep every navigation the top-level
// document did not start itself away from this hook.
[[nodiscard]] bool main_navigation_hook(const AppHandle& app, const CommandTable& commands,
                                        const std::string& url);

// A request of the main window's pages or frames for a new window
// (target=_blank, window.open): the address opens in the user's browser
// through open_external_link's checks (absolute http or https only), and
// only while the main window shows a page of the service origin. A command
// address never opens. No request gets a window of the program.
void main_new_window_request(const AppHandle& app, const CommandTable& commands, const std::string& url);

// True when some row's marker is in the address.
[[nodiscard]] bool is_command_address(const CommandTable& commands, const std::string& url);

// The hook bound to its own copies of the handle and the table.
[[nodiscard]] platform::NavigationHook make_main_navigation_hook(AppHandle app, CommandTable commands);

// main_new_window_request bound to its own copies of the handle and the table.
[[nodiscard]] platform::NewWindowHook make_main_new_window_hook(AppHandle app, CommandTable commands);

// is_command_address bound to its own copy of the table.
[[nodiscard]] platform::CommandAddress make_command_address(CommandTable commands);

}  // namespace nimbra::bridge
