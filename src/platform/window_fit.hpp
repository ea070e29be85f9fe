#pragma once
// Where a window goes and how large it may be on a screen that is smaller
// than the window wants: the screen's work area wins over the asked size and
// over the minimum, so no part of the window is out of reach. Portable: any
// backend that knows the work area in its own coordinates uses it.

#include <optional>

namespace nimbra::platform {

struct FitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const FitRect&) const = default;
};

struct FittedWindow {
    int width = 0;
    int height = 0;
    int min_width = 0;   // 0: no minimum
    int min_height = 0;
    std::optional<int> x;  // centred in the area when asked, else absent
    std::optional<int> y;
    bool operator==(const FittedWindow&) const = default;
};

struct WindowSizeRequest {
    int width = 0;
    int height = 0;
    int min_width = 0;  // 0: none
    int min_height = 0;
    bool centred = false;
};

// The size no larger than `area`, the minimum no larger than it either, and,
// for a centred window, the place that centres it in `area`. An empty area
// (unknown) changes nothing but the centring, which it cannot give.
[[nodiscard]] FittedWindow fit_window(const WindowSizeRequest& request, const FitRect& area);

}  // namespace nimbra::platform
