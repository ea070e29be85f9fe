#include "platform/rounded_rect.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace nimbra::platform {
namespace {

using Band = std::tuple<int, int, int, int>;

std::vector<Band> as_tuples(const std::vector<PhysicalRect>& bands) {
    std::vector<Band> tuples;
    for (const auto& b : bands) tuples.emplace_back(b.x, b.y, b.width, b.height);
    return tuples;
}

TEST(RoundedRectBands, CutsTheCornersRowByRow) {
    const struct {
        int width, height, radius;
        std::vector<Band> bands;
    } cases[] = {
        {420, 150, 0, {{0, 0, 420, 150}}},
        {10, 10, 1, {{0, 0, 10, 1}, {0, 1, 10, 8}, {0, 9, 10, 1}}},
        // Rows 0 to 3 of a radius-4 corner cut in 2, 1, 0 and 0 pixels.
        {20,
         12,
         4,
         {{2, 0, 16, 1},
          {1, 1, 18, 1},
          {0, 2, 20, 1},
          {0, 3, 20, 1},
          {0, 4, 20, 4},
          {0, 8, 20, 1},
          {0, 9, 20, 1},
          {1, 10, 18, 1},
          {2, 11, 16, 1}}},
        // The radius is held to half the shorter side: no middle band is left.
        {20, 4, 9, {{1, 0, 18, 1}, {0, 1, 20, 1}, {0, 2, 20, 1}, {1, 3, 18, 1}}},
        // A negative radius is square corners; an empty rectangle, nothing.
        {6, 3, -2, {{0, 0, 6, 3}}},
        {0, 150, 12, {}},
        {420, -1, 12, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(as_tuples(rounded_rect_bands(c.width, c.height, c.radius)), c.bands)
            << c.width << "x" << c.height << " r" << c.radius;
}

TEST(RoundedRectBands, CoverEachRowOnceSymmetricallyInsideTheRectangle) {
    for (const auto& [width, height, radius] : {std::tuple{420, 150, 12}, {840, 300, 24}, {31, 17, 8}}) {
        const auto bands = rounded_rect_bands(width, height, radius);
        int next_row = 0;
        for (const auto& band : bands) {
            EXPECT_EQ(band.y, next_row);
            EXPECT_GE(band.x, 0);
            EXPECT_EQ(band.x + band.width, width - band.x);  // as far in on the right as on the left
            next_row += band.height;
        }
        EXPECT_EQ(next_row, height);
        ASSERT_GE(bands.size(), 2u);
        // The corners are cut, and as much at the bottom as at the top.
        EXPECT_GT(bands.front().x, 0);
        EXPECT_EQ(bands.front().x, bands.back().x);
    }
}

}  // namespace
}  // namespace nimbra::platform
