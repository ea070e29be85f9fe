#pragma once
// Which display system Nimbra's own windows use. Cards must keep their place
// in the corner and stay above other windows, and only X lets a program
// place its windows and keep them on top: a Wayland compositor places a
// client's windows where it likes. So in a Wayland session that also offers
// X (XWayland), Nimbra runs on X; in one without X it does not run.

#include <string>

namespace nimbra::platform::linux_desktop {

// The environment variables that decide it; an unset variable is empty.
struct DisplayEnvironment {
    std::string display;          // DISPLAY
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string gdk_backend;      // GDK_BACKEND
};

enum class DisplayBackend {
    // Only X: GDK_BACKEND=x11 in the process's environment, for its own
    // GDK and for the web engine's processes, which inherit it.
    x11_only,
    // GDK_BACKEND names the user's own choice: GDK follows it.
    users_choice,
    // A Wayland session without X: Nimbra cannot run.
    no_x_display,
};

// GDK_BACKEND, when set, wins: it is the one way a user asks GDK for a
// backend, and someone who sets it for Nimbra means it. Otherwise X, unless
// only WAYLAND_DISPLAY is set. With neither display variable set, X too:
// opening the display then fails with its own message.
[[nodiscard]] DisplayBackend display_backend_for(const DisplayEnvironment& environment);

// The message for no_x_display, without the "nimbra: " prefix.
inline constexpr const char* needs_x_display_message =
    "Nimbra needs an X display, and this Wayland session has none: turn on XWayland in the compositor "
    "(it sets DISPLAY), or start Nimbra in an X session";

}  // namespace nimbra::platform::linux_desktop
