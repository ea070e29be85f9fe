#include "platform/rounded_rect.hpp"

#include <algorithm>
#include <cmath>

namespace nimbra::platform {

std::vector<PhysicalRect> rounded_rect_bands(int width, int height, int radius) {
    std::vector<PhysicalRect> bands;
    if (width <= 0 || height <= 0) return bands;
    const int r = std::clamp(radius, 0, std::min(width, height) / 2);
    // How far row `row` of a corner (0 at the outer edge) is cut in: up to
    // the circle's edge at the row's centre line.
    auto inset = [r](int row) {
        const double dy = r - row - 0.5;
        return static_cast<int>(std::lround(r - std::sqrt(static_cast<double>(r) * r - dy * dy)));
    };
    for (int row = 0; row < r; ++row) bands.push_back({inset(row), row, width - 2 * inset(row), 1});
    if (height > 2 * r) bands.push_back({0, r, width, height - 2 * r});
    for (int row = r - 1; row >= 0; --row) bands.push_back({inset(row), height - 1 - row, width - 2 * inset(row), 1});
    return bands;
}

}  // namespace nimbra::platform
