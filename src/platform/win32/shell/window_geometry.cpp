#include "platform/win32/shell/window_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace nimbra::platform::win32 {
namespace {

bool frameless_resizable(const WindowSpec& description) { return !description.decorations && description.resizable; }

}  // namespace

WindowStyles window_styles(const WindowSpec& description) {
    WindowStyles styles;
    if (description.decorations) {
        styles.style = WS_OVERLAPPEDWINDOW;
        if (!description.resizable) styles.style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    } else if (description.resizable) {
        // No caption; the sizing frame and the system menu's commands stay,
        // so the task bar can minimise, maximise and close it.
        styles.style = WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    } else {
        styles.style = WS_POPUP;
    }
    if (description.always_on_top) styles.ex_style |= WS_EX_TOPMOST;
    if (description.skip_taskbar) styles.ex_style |= WS_EX_TOOLWINDOW;
    if (!description.focus_on_show) styles.ex_style |= WS_EX_NOACTIVATE;
    return styles;
}

int to_physical(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * scale_for(dpi))); }

int frame_thickness(UINT dpi) {
    return GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

SIZE window_size_for(const WindowStyles& styles, LogicalSize inner, UINT dpi) {
    RECT rect{0, 0, to_physical(inner.width, dpi), to_physical(inner.height, dpi)};
    if (styles.style & WS_CAPTION) {
        AdjustWindowRectExForDpi(&rect, styles.style, FALSE, styles.ex_style, dpi);
    } else if (styles.style & WS_THICKFRAME) {
        // Frame on every side: the top one becomes the client's top band.
        const int frame = frame_thickness(dpi);
        InflateRect(&rect, frame, frame);
    }
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int top_band(const WindowSpec& description, bool maximised, UINT dpi) {
    return frameless_resizable(description) && !maximised ? frame_thickness(dpi) : 0;
}

POINT centred(SIZE size, const RECT& area) {
    return {area.left + (area.right - area.left - size.cx) / 2, area.top + (area.bottom - area.top - size.cy) / 2};
}

Placement fitted_centred(SIZE wanted, const RECT& work_area) {
    const SIZE size{std::min(wanted.cx, work_area.right - work_area.left),
                    std::min(wanted.cy, work_area.bottom - work_area.top)};
    return {centred(size, work_area), size};
}

SIZE least_size_within(SIZE least, const RECT& work_area) {
    return {std::min(least.cx, work_area.right - work_area.left), std::min(least.cy, work_area.bottom - work_area.top)};
}

RECT maximised_client(const RECT& work_area, ScreenEdges auto_hide) {
    constexpr int strip = 2;
    RECT client = work_area;
    if (auto_hide.left) client.left += strip;
    if (auto_hide.top) client.top += strip;
    if (auto_hide.right) client.right -= strip;
    if (auto_hide.bottom) client.bottom -= strip;
    return client;
}

RECT maximised_window(const RECT& client, ScreenEdges auto_hide, int frame) {
    return {client.left - (auto_hide.left ? 0 : frame), client.top - (auto_hide.top ? 0 : frame),
            client.right + (auto_hide.right ? 0 : frame), client.bottom + (auto_hide.bottom ? 0 : frame)};
}

LRESULT frame_hit_test(POINT point, SIZE size, int border) {
    if (point.x < 0 || point.y < 0 || point.x >= size.cx || point.y >= size.cy) return HTNOWHERE;
    const int corner = 2 * border;
    const bool left = point.x < border;
    const bool right = point.x >= size.cx - border;
    const bool top = point.y < border;
    const bool bottom = point.y >= size.cy - border;
    const bool near_left = point.x < corner;
    const bool near_right = point.x >= size.cx - corner;
    const bool near_top = point.y < corner;
    const bool near_bottom = point.y >= size.cy - corner;
    if ((top && near_left) || (left && near_top)) return HTTOPLEFT;
    if ((top && near_right) || (right && near_top)) return HTTOPRIGHT;
    if ((bottom && near_left) || (left && near_bottom)) return HTBOTTOMLEFT;
    if ((bottom && near_right) || (right && near_bottom)) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

}  // namespace nimbra::platform::win32
