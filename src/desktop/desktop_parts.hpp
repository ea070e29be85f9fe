#pragma once
// Plugs launch at log-on and the tray into the program's set-up and into the
// page's "__nb_autostart" command. A backend supplies its log-on service and
// its tray service; the rules stay here.

#include <functional>
#include <memory>

#include "app/setup.hpp"
#include "desktop/logon_service.hpp"
#include "desktop/tray.hpp"

namespace nimbra::desktop {

// Makes the log-on service for the running program (entry named after the
// product, no launch arguments). Called on the main thread whenever one is
// needed; nothing is kept between calls.
using LogonServiceFactory = std::function<std::shared_ptr<LogonService>(const AppHandle&)>;

[[nodiscard]] app::DesktopParts desktop_parts(LogonServiceFactory make_logon,
                                              std::shared_ptr<TrayHost> tray_host);

// The page bridge's set_launch_at_startup command.
[[nodiscard]] std::function<void(const AppHandle&, bool on)> launch_at_startup_command(
    LogonServiceFactory make_logon);

}  // namespace nimbra::desktop
