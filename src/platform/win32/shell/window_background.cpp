#include "platform/win32/shell/window_background.hpp"

#include <dwmapi.h>

#include <algorithm>

namespace nimbra::platform::win32 {

bool extend_frame_over_band(HWND window, int band) {
    BOOL composed = FALSE;
    if (FAILED(DwmIsCompositionEnabled(&composed)) || !composed) return false;
    const MARGINS margins{0, 0, band, 0};
    return SUCCEEDED(DwmExtendFrameIntoClientArea(window, &margins)) && band > 0;
}

void paint_background(HWND window, HDC dc, int band, bool frame_over_band, bool transparent) {
    RECT client{};
    GetClientRect(window, &client);
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (transparent) {
        FillRect(dc, &client, black);
        return;
    }
    RECT top = client;
    top.bottom = std::min<LONG>(client.top + band, client.bottom);
    RECT rest = client;
    rest.top = top.bottom;
    FillRect(dc, &rest, GetSysColorBrush(COLOR_WINDOW));
    if (band > 0) FillRect(dc, &top, frame_over_band ? black : GetSysColorBrush(COLOR_WINDOW));
}

}  // namespace nimbra::platform::win32
