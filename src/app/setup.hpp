#pragma once
// The program's own start-up work, run once by the event loop when it is
// ready, and the rule that keeps the main window alive.

#include <functional>
#include <string>

#include "core/app_handle.hpp"
#include "bridge/command_table.hpp"
#include "platform/tray_host.hpp"

namespace nimbra::app {

// The parts that the desktop integration plugs into the set-up. Empty
// entries are skipped (a build or test without them).
struct DesktopParts {
    // Turns launch at log-on on unless the user turned it off; failures ignored.
    std::function<void(const AppHandle&)> apply_launch_at_startup_default;
    // Whether launch at log-on is on now; an error counts as off.
    std::function<Result<bool>(const AppHandle&)> launch_at_startup_enabled;
    // The tray icon and menu, its check item set from the flag.
    std::function<Result<void>(const AppHandle&, bool launch_at_startup)> create_tray;
};

// In order: the launch-at-startup default and state, the device identifier,
// the start-up script, the main window, the tray. The tray comes once the
// main window's first page has loaded (Shell::after_first_load): the first
// paint does not need it, and making it (an X tray window or a D-Bus item)
// would hold the main thread while the engine starts. Only the main window
// can fail the call, with its own error, the step named in its context; a
// tray that cannot be made stops the program then, as a failed set-up does
// (stop_after_failed_setup).
[[nodiscard]] Result<void> run_setup(const AppHandle& app, const DesktopParts& desktop,
                                     const bridge::CommandTable& commands);

// Says why the set-up failed on standard error and asks the shell to end
// with status 1.
void stop_after_failed_setup(const AppHandle& app, const Error& error);

// A close request of the main window is the main window's close rule
// (bridge::close_main_window: hidden while the tray shows its icon,
// minimised otherwise). True cancels the close. Other windows close normally.
[[nodiscard]] bool close_to_hide(const AppHandle& app, const std::string& label, platform::TrayHost* tray);

}  // namespace nimbra::app
