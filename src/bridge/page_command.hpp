#pragma once
// The page bridge's commands: the main window's top-level document asks for
// a desktop action by navigating to an address that carries a marker; the
// shell cancels that navigation in the page and hands it here
// (platform::PageCommand, page_command_script.hpp).

#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "core/app_handle.hpp"
#include "platform/shell.hpp"

namespace nimbra::bridge {

// Runs the first row of `commands` whose marker `url` carries, by the row's
// RunsOn, when `url` and `sender_url` are both on the service origin and
// the main window shows a page of the service origin; otherwise, or without
// a marker, nothing runs. Main thread.
void run_page_command(const AppHandle& app, const CommandTable& commands, const std::string& sender_url,
                      const std::string& url);

// run_page_command bound to its own copies of the handle and the table.
[[nodiscard]] platform::PageCommand make_page_command(AppHandle app, CommandTable commands);

// The rows' markers, in table order, for the shell's page command script.
[[nodiscard]] std::vector<std::string> command_markers(const CommandTable& commands);

}  // namespace nimbra::bridge
