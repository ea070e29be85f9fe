#pragma once
// The page's commands: one row per marker, each bound to the subsystem that
// carries it out.

#include "app/desktop_parts.hpp"
#include "bridge/command_table.hpp"

namespace nimbra::app {

// The table the main window's navigation hook consults, in marker order.
// Without a log-on factory the __nb_autostart row has no handler. The page's
// close follows the same rule as every close request of the main window,
// with `tray` (none: it minimises).
[[nodiscard]] bridge::CommandTable page_commands(const LogonServiceFactory& make_logon,
                                                 std::shared_ptr<platform::TrayHost> tray = nullptr);

}  // namespace nimbra::app
