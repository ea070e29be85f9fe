#pragma once
// Launch at log-on: on by default at every start, and only the user's
// explicit off, remembered in the autostart marker, keeps it off. No failure
// here is shown to anyone or stops the program. Main thread only.

#include "core/app_handle.hpp"
#include "platform/check_item.hpp"
#include "platform/logon_service.hpp"

namespace nimbra::desktop {

// Enables the log-on entry unless the autostart marker exists. Runs first in
// the set-up, on every start; an error is ignored.
void apply_launch_at_startup_default(const AppHandle& app, platform::LogonService& logon);

// The log-on entry's state now; the service's error when it cannot tell.
[[nodiscard]] Result<bool> launch_at_startup_enabled(platform::LogonService& logon);

// The tray's switch: from the entry's current state (a failed query counts
// as off) to the other one, moving the marker and the check mark with it even
// when the service fails.
void toggle_launch_at_startup(const AppHandle& app, platform::LogonService& logon, platform::CheckItem& item);

// The page's switch: entry and marker follow `on`; the tray mark is left as
// it is and the page hears nothing.
void set_launch_at_startup(const AppHandle& app, platform::LogonService& logon, bool on);

}  // namespace nimbra::desktop
