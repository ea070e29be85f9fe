/*
 * Packs the log-on factory and the tray host into callbacks that the set-up and the page's command
 * run later. Each callback holds its own copies and calls the factory anew on every run.
 */
#include "app/desktop_parts.hpp"

#include "desktop/launch_at_startup.hpp"
#include "desktop/tray.hpp"

namespace nimbra::app {

DesktopParts desktop_parts(const LogonServiceFactory& make_logon, const std::shared_ptr<platform::TrayHost>& tray_host) {
    DesktopParts parts;
    if (!make_logon) return parts;
    parts.apply_launch_at_startup_default = [make_logon](const AppHandle& app) {
        // The service is a temporary that lasts until this statement ends, so the callee must not
        // keep the reference.
        desktop::apply_launch_at_startup_default(app, *make_logon(app));
    };
    parts.launch_at_startup_enabled = [make_logon](const AppHandle& app) {
        return desktop::launch_at_startup_enabled(*make_logon(app));
    };
    // A tray host alone gives no tray, because the tray needs the factory too.
    if (!tray_host) return parts;
    parts.create_tray = [make_logon, tray_host](const AppHandle& app, bool launch_at_startup) {
        return desktop::create_tray(app, tray_host, make_logon(app), launch_at_startup);
    };
    return parts;
}

std::function<void(const AppHandle&, bool on)> launch_at_startup_command(const LogonServiceFactory& make_logon) {
    if (!make_logon) return {};
    return [make_logon](const AppHandle& app, bool on) {
        desktop::set_launch_at_startup(app, *make_logon(app), on);
    };
}

}  // namespace nimbra::app
