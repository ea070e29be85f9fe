/*
 * Carries the start-up state forward in one pass: the log-on flag and device identifier go into
 * the script, the script into the new main window, and the tray is made from that window's
 * first-load callback. A tray failure therefore cannot come back through run_setup's result; the
 * callback hands it to stop_after_failed_setup itself. close_to_hide stands apart and answers
 * close requests.
 */
#include "app/setup.hpp"

#include <iostream>

#include "core/local_state.hpp"
#include "app/main_window.hpp"
#include "app/messages.hpp"
#include "app/startup_script.hpp"
#include "bridge/window_commands.hpp"

namespace nimbra::app {

Result<void> run_setup(const AppHandle& app, const DesktopParts& desktop,
                       const bridge::CommandTable& commands) {
    // Must come before the state is read below, so that a default turned on here already shows in
    // the flag.
    if (desktop.apply_launch_at_startup_default) desktop.apply_launch_at_startup_default(app);
    bool launch_at_startup = false;
    if (desktop.launch_at_startup_enabled) {
        const auto enabled = desktop.launch_at_startup_enabled(app);
        launch_at_startup = enabled.has_value() && *enabled;
    }
    const auto device_identifier = core::load_device_identifier(app);
    auto script = build_startup_script(app.config().service_origin, app.config().version, launch_at_startup, device_identifier);

    NIMBRA_TRY_VOID(with_context(create_main_window(app, std::move(script), commands), main_window_failed_context));
    if (desktop.create_tray) {
        // The callback may run after this call has returned, so it holds its own copies rather
        // than a reference to desktop.
        app.shell().after_first_load(main_window_label, [app, create_tray = desktop.create_tray, launch_at_startup] {
            if (auto made = with_context(create_tray(app, launch_at_startup), tray_failed_context); !made)
                stop_after_failed_setup(app, made.error());
        });
    }
    return {};
}

void stop_after_failed_setup(const AppHandle& app, const Error& error) {
    std::cerr << diagnostic_prefix << setup_failed_prefix << error.describe() << '\n';
    (void)app.shell().request_exit(1);
}

bool close_to_hide(const AppHandle& app, const std::string& label, platform::TrayHost* tray) {
    if (label != main_window_label) return false;
    bridge::close_main_window(app, tray);
    return true;
}

}  // namespace nimbra::app
