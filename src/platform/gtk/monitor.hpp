#pragma once
// The primary monitor: the one the X server names primary, else the one that
// holds the desktop point (0, 0). Main thread, display open.

#include <gdk/gdk.h>

#include <optional>

#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

// Its rectangle and work area (the part panels leave free) in GDK's
// (logical) coordinates, and its scale factor.
struct LogicalMonitor {
    GdkRectangle rect{};
    GdkRectangle work_area{};
    int scale_factor = 1;
};

[[nodiscard]] std::optional<LogicalMonitor> primary_logical_monitor();

// The same monitor in physical pixels, as the shell interface reports it.
[[nodiscard]] std::optional<Monitor> primary_physical_monitor();

}  // namespace nimbra::platform::gtk
