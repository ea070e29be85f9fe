#pragma once
// What a window of the shell paints behind its web view. Main thread only.
//
// The top band of a frameless resizable window (window_geometry.hpp) is
// client area the page does not cover. Where the desktop composes windows
// (every Windows since 8), the window hands the band to it
// (DwmExtendFrameIntoClientArea) and paints it black, which the desktop
// shows as its own frame: the band looks like the system border. Where it
// does not (Wine), the band takes the colour of a page that sets none, the
// system's window colour, and never black. A transparent window's whole
// client area is the desktop's to compose.

#include <windows.h>

namespace nimbra::platform::win32 {

// Gives the desktop the top `band` pixels (none: takes them back). True
// when the desktop composes and draws its frame there.
[[nodiscard]] bool extend_frame_over_band(HWND window, int band);

void paint_background(HWND window, HDC dc, int band, bool frame_over_band, bool transparent);

}  // namespace nimbra::platform::win32
