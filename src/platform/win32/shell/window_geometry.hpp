#pragma once
// What the Win32 shell decides about a window's frame, size and place, as
// plain functions of the description, the DPI and the monitor: the window
// code applies them, the tests read them as tables.
//
// A frameless, resizable window keeps the system's sizing frame on its left,
// right and bottom (drawn by the desktop as invisible resize borders) and
// gives up the caption: its client area starts at the window's top edge,
// where a band as high as the frame is the window's own (the web view starts
// below it) so that the top edge resizes too. Maximised, the band goes.

#include <windows.h>

#include <optional>

#include "platform/shell.hpp"

namespace nimbra::platform::win32 {

struct WindowStyles {
    DWORD style = 0;
    DWORD ex_style = 0;
};

[[nodiscard]] WindowStyles window_styles(const WindowSpec& description);

// Logical pixels at `dpi` (96 is 100 %), rounded to the nearest pixel.
[[nodiscard]] int to_physical(double logical, UINT dpi);

// The system's sizing-frame thickness at `dpi`, in physical pixels.
[[nodiscard]] int frame_thickness(UINT dpi);

// The window rectangle's size for a client area of `inner` logical pixels.
[[nodiscard]] SIZE window_size_for(const WindowStyles& styles, LogicalSize inner, UINT dpi);

// The band at the top of a frameless resizable window's client area that is
// not the web view's: frame_thickness, none when maximised or not framed so.
[[nodiscard]] int top_band(const WindowSpec& description, bool maximised, UINT dpi);

// `size` centred on `area` (the monitor's work area).
[[nodiscard]] POINT centred(SIZE size, const RECT& area);

struct Placement {
    POINT origin{};
    SIZE size{};
};

// `wanted` centred on `work_area`, cut to the area where it is wider or
// taller: a window opened on a small screen (a 1366 x 768 laptop, or 1280 x
// 800 at 125 %) keeps its top edge, and with it the page's own title bar,
// on the screen, never above or left of the work area.
[[nodiscard]] Placement fitted_centred(SIZE wanted, const RECT& work_area);

// The smallest window a drag may make: `least`, unless the work area is
// smaller still; then the minimum gives way to the screen.
[[nodiscard]] SIZE least_size_within(SIZE least, const RECT& work_area);

// The edges of a monitor where an auto-hide task bar waits.
struct ScreenEdges {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
};

// A maximised frameless window's client area: the work area (not the
// monitor, so a task bar stays in view), less two pixels on each edge where
// an auto-hide task bar waits. A window that covers the whole monitor is
// taken by Windows for a full-screen one, and the bar would never come up;
// the strip left free is where the pointer brings it.
[[nodiscard]] RECT maximised_client(const RECT& work_area, ScreenEdges auto_hide);

// The window rectangle that holds that client area: the sizing frame lies
// beyond it on each side, except where an auto-hide bar waits (there the
// window ends with its client, short of the monitor's edge).
[[nodiscard]] RECT maximised_window(const RECT& client, ScreenEdges auto_hide, int frame);

// Where a press at `point` (relative to the window's top-left corner) in a
// window of `size` falls: the edge or corner that resizes within `border`
// pixels of it (HTLEFT, HTTOPRIGHT, ...), else HTCLIENT. A corner takes the
// length of two borders along each of its edges, so it is easy to grab.
[[nodiscard]] LRESULT frame_hit_test(POINT point, SIZE size, int border);

// The scale of the monitor's DPI: dpi / 96.
[[nodiscard]] inline double scale_for(UINT dpi) { return dpi / 96.0; }

}  // namespace nimbra::platform::win32
