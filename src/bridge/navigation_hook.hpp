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
// the navigation proceeds. Commands run only for navigations started by a
// page of the service origin: a marked navigation from any other page is
// cancelled and runs nothing.
[[nodiscard]] bool main_navigation_hook(const AppHandle& app, const CommandTable& commands,
                                        const std::string& url);

// The hook bound to its own copies of the handle and the table.
[[nodiscard]] platform::NavigationHook make_main_navigation_hook(AppHandle app, CommandTable commands);

}  // namespace nimbra::bridge
