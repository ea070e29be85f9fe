#pragma once
// A rectangle with round corners in whole pixels, for shaping a window where
// the screen cannot show transparency: plain geometry, tested without one.

#include <vector>

#include "platform/shell.hpp"

namespace nimbra::platform {

// The rectangle (0, 0, width, height) with corners of `radius`, as
// non-overlapping horizontal bands from top to bottom: one row each where
// the corners cut in, one band for the straight middle. A pixel is inside
// when its centre lies inside the round corner. The radius is held to half
// the shorter side; nothing for an empty rectangle.
[[nodiscard]] std::vector<PhysicalRect> rounded_rect_bands(int width, int height, int radius);

}  // namespace nimbra::platform
