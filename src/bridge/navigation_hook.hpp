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

// True when some row's marker is in the address.
[[nodiscard]] bool is_command_address(const CommandTable& commands, const std::string& url);

// The hook bound to its own copies of the handle and the table.
[[nodiscard]] platform::NavigationHook make_main_navigation_hook(AppHandle app, CommandTable commands);

// is_command_address bound to its own copy of the table.
[[nodiscard]] platform::CommandAddress make_command_address(CommandTable commands);

// The table's markers, in table order, for the window's command markers.
[[nodiscard]] std::vector<std::string> command_markers(const CommandTable& commands);

// Runs the command a page of the main window asked for through the shell's
// script: the first row whose marker `url` carries, when the sender, the
// address and the page the main window shows now are all of the service
// origin; anything else runs nothing.
void run_page_command(const AppHandle& app, const CommandTable& commands, const std::string& sender_url,
                      const std::string& url);

// run_page_command bound to its own copies of the handle and the table.
[[nodiscard]] platform::PageCommand make_page_command(AppHandle app, CommandTable commands);

}  // namespace nimbra::bridge
