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
    // Under X this reads _NET_WORKAREA afresh: panels that came or went since
    // the last card count.
    gdk_monitor_get_workarea(monitor, &result.work_area);
    result.scale_factor = gdk_monitor_get_scale_factor(monitor);
    return result;
}

// GDK works in logical pixels with an integer scale; multiplying gives the
// physical rectangles, whose division by the same factor gives them back.
std::optional<Monitor> primary_physical_monitor() {
    const auto logical = primary_logical_monitor();
    if (!logical) return std::nullopt;
    const int scale = logical->scale_factor > 0 ? logical->scale_factor : 1;
    auto physical = [scale](const GdkRectangle& r) {
        return PhysicalRect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
    };
    // An X desktop keeps its panels above other windows: what must stay in
    // sight goes inside the work area.
    return Monitor{physical(logical->rect), static_cast<double>(scale), physical(logical->work_area)};
}

}  // namespace nimbra::platform::gtk
