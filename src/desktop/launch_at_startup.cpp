#include "desktop/launch_at_startup.hpp"

#include "core/local_state.hpp"

namespace nimbra::desktop {

void apply_launch_at_startup_default(const AppHandle& app, platform::LogonService& logon) {
    if (core::autostart_marker_exists(app)) return;
    (void)logon.enable();
}

Result<bool> launch_at_startup_enabled(platform::LogonService& logon) { return logon.query(); }

void toggle_launch_at_startup(const AppHandle& app, platform::LogonService& logon, platform::CheckItem& item) {
    const auto current = logon.query();
    const bool on = !(current.has_value() && *current);
    // The user's choice stands even when the entry cannot follow it: the
    // marker and the mark record it.
    (void)(on ? logon.enable() : logon.disable());
    core::set_autostart_marker(app, on);
    item.set_checked(on);
}

void set_launch_at_startup(const AppHandle& app, platform::LogonService& logon, bool on) {
    (void)(on ? logon.enable() : logon.disable());
    core::set_autostart_marker(app, on);
}

}  // namespace nimbra::desktop
