/*
 * Checks that zooming moves one level at a time through a fixed list, stops at both ends and can
 * be undone.
 */
#include "platform/page_zoom.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform {
namespace {

TEST(NextZoomLevel, StepsThroughTheLevelsAndStaysAtTheEnds) {
    // A value between two levels moves to the neighbour in the asked direction: 1.2 goes in to
    // 1.25 and out to 1.1. One within rounding of a level counts as that level, so 1.0999999 goes
    // in to 1.25, not 1.1.
    const struct {
        double current;
        ZoomStep step;
        double next;
    } cases[] = {
        {1.0, ZoomStep::in, 1.1},     {1.1, ZoomStep::in, 1.25},   {2.5, ZoomStep::in, 3.0},
        {3.0, ZoomStep::in, 3.0},     {5.0, ZoomStep::in, 3.0},    {1.0, ZoomStep::out, 0.9},
        {0.67, ZoomStep::out, 0.5},   {0.3, ZoomStep::out, 0.3},   {0.1, ZoomStep::out, 0.3},
        {1.2, ZoomStep::in, 1.25},    {1.2, ZoomStep::out, 1.1},   {1.0999999, ZoomStep::in, 1.25},
        {1.1000001, ZoomStep::out, 1.0}, {2.0, ZoomStep::reset, 1.0}, {0.3, ZoomStep::reset, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(next_zoom_level(c.current, c.step), c.next)
            << c.current << " step " << static_cast<int>(c.step);
}

TEST(NextZoomLevel, InThenOutComesBackToEveryLevel) {
    for (const double level : zoom_levels) {
        // The top level cannot make the trip: in leaves it where it is, so out would end one level
        // below.
        if (level == zoom_levels.back()) continue;
        EXPECT_DOUBLE_EQ(next_zoom_level(next_zoom_level(level, ZoomStep::in), ZoomStep::out), level) << level;
    }
}

}  // namespace
}  // namespace nimbra::platform
