#include "platform/win32/shell/screen_areas.hpp"

#include <shellapi.h>

namespace nimbra::platform::win32 {

RECT work_area(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        RECT primary{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &primary, 0);
        return primary;
    }
    if (info.dwFlags & MONITORINFOF_PRIMARY) {
        RECT primary{};
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &primary, 0) && !IsRectEmpty(&primary)) return primary;
    }
    return info.rcWork;
}

ScreenEdges auto_hide_task_bars(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return {};
    const auto bar_on = [&](UINT edge) {
        APPBARDATA bar{};
        bar.cbSize = sizeof bar;
        bar.uEdge = edge;
        bar.rc = info.rcMonitor;
        return SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar) != 0;
    };
    return {bar_on(ABE_LEFT), bar_on(ABE_TOP), bar_on(ABE_RIGHT), bar_on(ABE_BOTTOM)};
}

}  // namespace nimbra::platform::win32
