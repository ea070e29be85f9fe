#pragma once
// The zoom of a window's page as a user steps it with Ctrl+plus, Ctrl+minus,
// Ctrl+0 or Ctrl+scroll: the levels browsers offer, from 30 % to 300 %.
// Portable: every backend steps through the same levels.

#include <array>

namespace nimbra::platform {

enum class ZoomStep { in, out, reset };

inline constexpr std::array<double, 13> zoom_levels = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                                       1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The level after one step from `current`: in goes to the next level above
// it, out to the next below (a level between two steps lands on the nearer
// step in that direction), and both stay at the ends; reset is 1.
[[nodiscard]] double next_zoom_level(double current, ZoomStep step);

}  // namespace nimbra::platform
