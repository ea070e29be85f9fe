// Where a frameless window's resize bands lie, and which edge each resizes.
#include "platform/gtk/resize_borders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace nimbra::platform::gtk {
namespace {

// The right and bottom sides are exclusive, so adjoining bands share no pixel and a band of zero
// width or height contains none.
bool contains(const GdkRectangle& rect, int x, int y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

// The edge of the one band at (x, y); nothing when no band is there. Fails
// the test when two bands are.
std::optional<GdkWindowEdge> edge_at(const std::array<ResizeArea, 12>& areas, int x, int y) {
    // The search goes on after a hit, since a second band at the same pixel is what it must
    // notice.
    std::optional<GdkWindowEdge> found;
    for (const auto& area : areas) {
        if (!contains(area.rect, x, y)) continue;
        EXPECT_FALSE(found) << "two bands at " << x << "," << y;
        found = area.edge;
    }
    return found;
}

// Compares every pixel with a plain rule: it is in a band when it lies within `depth` of a side.
// Overlaps are reported by edge_at on the way.
TEST(ResizeAreas, EveryBorderPixelHasExactlyOneBandAndTheInsideNone) {
    struct Case {
        int width;
        int height;
        int depth;  // of the band this size gets
    };
    // Small windows get thinner bands so that some inside is left: 9 wide with depth 4 keeps
    // column 4 free, and 13 high with depth 6 keeps row 6. A 1 x 1 window has no band at all.
    const std::vector<Case> cases{{1120, 820, 6}, {380, 560, 6}, {40, 13, 6}, {30, 20, 6}, {9, 30, 4}, {1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const auto areas = resize_areas(c.width, c.height);
        for (const auto& area : areas) {
            EXPECT_GE(area.rect.width, 0);
            EXPECT_GE(area.rect.height, 0);
            // An empty band may lie anywhere; one with an area must lie wholly inside the window.
            EXPECT_TRUE(area.rect.width == 0 || area.rect.height == 0 ||
                        (area.rect.x >= 0 && area.rect.y >= 0 && area.rect.x + area.rect.width <= c.width &&
                         area.rect.y + area.rect.height <= c.height));
        }
        // Counted rather than checked pixel by pixel, so that a wrong band gives one failure per
        // size instead of thousands.
        int misses = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool in_band = x < c.depth || y < c.depth || x >= c.width - c.depth || y >= c.height - c.depth;
                if (edge_at(areas, x, y).has_value() != in_band) ++misses;
            }
        }
        EXPECT_EQ(misses, 0);
    }
}

TEST(ResizeAreas, CornersReachAlongBothEdges) {
    struct Probe {
        int x;
        int y;
        std::optional<GdkWindowEdge> edge;
    };
    // A 1120 x 820 window: bands 6 deep, corners 18 along each edge.
    const std::vector<Probe> probes{
        {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
        {17, 0, GDK_WINDOW_EDGE_NORTH_WEST},
        {0, 17, GDK_WINDOW_EDGE_NORTH_WEST},
        {5, 5, GDK_WINDOW_EDGE_NORTH_WEST},
        {18, 0, GDK_WINDOW_EDGE_NORTH},
        {560, 5, GDK_WINDOW_EDGE_NORTH},
        {0, 18, GDK_WINDOW_EDGE_WEST},
        {5, 410, GDK_WINDOW_EDGE_WEST},
        {1101, 0, GDK_WINDOW_EDGE_NORTH},
        {1102, 0, GDK_WINDOW_EDGE_NORTH_EAST},
        {1119, 17, GDK_WINDOW_EDGE_NORTH_EAST},
        {1119, 18, GDK_WINDOW_EDGE_EAST},
        {1114, 410, GDK_WINDOW_EDGE_EAST},
        {1119, 819, GDK_WINDOW_EDGE_SOUTH_EAST},
        {1102, 819, GDK_WINDOW_EDGE_SOUTH_EAST},
        {1119, 802, GDK_WINDOW_EDGE_SOUTH_EAST},
        {1119, 801, GDK_WINDOW_EDGE_EAST},
        {560, 814, GDK_WINDOW_EDGE_SOUTH},
        {0, 819, GDK_WINDOW_EDGE_SOUTH_WEST},
        {17, 814, GDK_WINDOW_EDGE_SOUTH_WEST},
        {0, 802, GDK_WINDOW_EDGE_SOUTH_WEST},
        {18, 819, GDK_WINDOW_EDGE_SOUTH},
        {6, 6, std::nullopt},
        {1113, 410, std::nullopt},
        {560, 813, std::nullopt},
        {560, 410, std::nullopt},
    };
    // The probes sit on both sides of each limit. On the right, 1120 - 18 = 1102 is the first
    // corner column and 1101 still belongs to the top edge; 1120 - 6 = 1114 is the first band
    // column and 1113 is inside. Below, the corners start at 820 - 18 = 802. A corner is an L, not
    // a square: (17, 0) and (0, 17) are in it, (6, 6) is not.
    const auto areas = resize_areas(1120, 820);
    for (const auto& probe : probes) {
        SCOPED_TRACE(::testing::Message() << probe.x << "," << probe.y);
        EXPECT_EQ(edge_at(areas, probe.x, probe.y), probe.edge);
    }
}

}  // namespace
}  // namespace nimbra::platform::gtk
