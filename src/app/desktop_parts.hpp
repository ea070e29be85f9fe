#pragma once
// Plugs launch at log-on and the tray into the program's set-up. A platform
// supplies its log-on service and its tray service; the rules stay in
// desktop/.

#include <functional>
#include <memory>

#include "app/setup.hpp"
#include "platform/logon_service.hpp"
#include "platform/tray_host.hpp"

namespace nimbra::app {

// Makes the log-on service for the running program (entry named after the
// product, no launch arguments). Called on the main thread whenever one is
// needed; nothing is kept between calls.
using LogonServiceFactory = std::function<std::shared_ptr<platform::LogonService>(const AppHandle&)>;

// Either may be empty: its parts are then left out.
[[nodiscard]] DesktopParts desktop_parts(const LogonServiceFactory& make_logon, const std::shared_ptr<platform::TrayHost>& tray_host);

// The page bridge's set_launch_at_startup command; empty without a factory.
[[nodiscard]] std::function<void(const AppHandle&, bool on)> launch_at_startup_command(const LogonServiceFactory& make_logon);

}  // namespace nimbra::app
