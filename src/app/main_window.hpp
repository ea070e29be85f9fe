#pragma once

#include <string>

#include "core/app_handle.hpp"
#include "bridge/command_table.hpp"
#include "platform/shell.hpp"

namespace nimbra::app {

// The main window's description: frameless, 1120 x 820 (at least 380 x 560),
// centred, on the service's task page, with the start-up script and the
// bridge's navigation hook. Drag regions work for the service's pages only
// (and the shell's offline notice, shown when the task page cannot be
// reached). F5 and Ctrl+R reload the task page; Ctrl+Q quits.
[[nodiscard]] platform::WindowSpec main_window_spec(const AppHandle& app, std::string startup_script,
                                                    bridge::CommandTable commands);

// Builds the main window; the shell's error when it cannot.
[[nodiscard]] Result<void> create_main_window(const AppHandle& app, std::string startup_script,
                                              bridge::CommandTable commands);

}  // namespace nimbra::app
