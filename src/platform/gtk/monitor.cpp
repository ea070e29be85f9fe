#include "platform/gtk/monitor.hpp"

namespace nimbra::platform::gtk {
namespace {

GdkMonitor* primary_gdk_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return nullptr;
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle rect;
        gdk_monitor_get_geometry(monitor, &rect);
        if (rect.x <= 0 && rect.y <= 0 && rect.x + rect.width > 0 && rect.y + rect.height > 0)
            return monitor;
    }
    return nullptr;
}

}  // namespace

std::optional<LogicalMonitor> primary_logical_monitor() {
    GdkMonitor* monitor = primary_gdk_monitor();
    if (monitor == nullptr) return std::nullopt;
    LogicalMonitor result;
    gdk_monitor_get_geometry(monitor, &result.rect);
    result.scale_factor = gdk_monitor_get_scale_factor(monitor);
    return result;
}

// GDK works in logical pixels with an integer scale; multiplying gives the
// physical rectangle, whose division by the same factor gives them back.
std::optional<Monitor> primary_physical_monitor() {
    const auto logical = primary_logical_monitor();
    if (!logical) return std::nullopt;
    const int scale = logical->scale_factor > 0 ? logical->scale_factor : 1;
    return Monitor{{logical->rect.x * scale, logical->rect.y * scale, logical->rect.width * scale,
                    logical->rect.height * scale},
                   static_cast<double>(scale)};
}

}  // namespace nimbra::platform::gtk
