#pragma once
// What the desktop keeps of a monitor for itself: its work area and the
// edges where an auto-hide task bar waits. Main thread only.

#include <windows.h>

#include "platform/win32/shell/window_geometry.hpp"

namespace nimbra::platform::win32 {

// The part of `monitor` that windows may fill, without the task bar and
// other application bars. For the primary monitor it is the system's own
// work-area setting (SPI_GETWORKAREA, the primary display's by definition),
// which is what an application bar changes and what Windows reports in
// GetMonitorInfoW as well; Wine keeps such a change only in the setting.
[[nodiscard]] RECT work_area(HMONITOR monitor);

// The edges of `monitor` where an auto-hide application bar (the task bar)
// waits for the pointer.
[[nodiscard]] ScreenEdges auto_hide_task_bars(HMONITOR monitor);

}  // namespace nimbra::platform::win32
