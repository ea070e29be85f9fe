/*
 * Wraps the log-on and tray functions in callbacks that own copies of the factory and the tray
 * host, so they stay usable after the function that built them returns.
 */
#include "desktop/desktop_parts.hpp"

#include "desktop/launch_at_startup.hpp"

namespace nimbra::desktop {

app::DesktopParts desktop_parts(LogonServiceFactory make_logon, std::shared_ptr<TrayHost> tray_host) {
    app::DesktopParts parts;
    parts.apply_launch_at_startup_default = [make_logon](const AppHandle& app) {
        // The temporary shared pointer keeps the service alive until this full expression ends, so
        // the reference stays valid throughout.
        apply_launch_at_startup_default(app, *make_logon(app));
    };
    parts.launch_at_startup_enabled = [make_logon](const AppHandle& app) {
        return launch_at_startup_enabled(*make_logon(app));
    };
    parts.create_tray = [make_logon, tray_host](const AppHandle& app, bool launch_at_startup) {
        return create_tray(app, tray_host, make_logon(app), launch_at_startup);
    };
    return parts;
}

std::function<void(const AppHandle&, bool on)> launch_at_startup_command(LogonServiceFactory make_logon) {
    return [make_logon](const AppHandle& app, bool on) { set_launch_at_startup(app, *make_logon(app), on); };
}

}  // namespace nimbra::desktop
