/*
 * Runs fit_window over a table of requests and work areas and compares size, minimum size and
 * position as one value.
 */
#include "platform/window_fit.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform {
namespace {

TEST(FitWindow, TheWorkAreaWinsOverTheSizeAndTheMinimum) {
    const WindowSizeRequest main{1120, 820, 380, 560, true};
    const struct {
        const char* name;
        WindowSizeRequest request;
        // The area's origin shifts the centred position: with a panel at the top, y is 32 + (1048
        // - 820) / 2 = 146.
        FitRect area;
        // The minimum shrinks with the area too, so 560 becomes 540 in a 960x540 area. The
        // position stays empty for an uncentred request or a zero-sized area, which also leaves
        // the size uncut.
        FittedWindow fitted;
    } cases[] = {
        {"large screen", main, {0, 0, 1920, 1080}, {1120, 820, 380, 560, 400, 130}},
        {"panel at the top", main, {0, 32, 1920, 1048}, {1120, 820, 380, 560, 400, 146}},
        {"panel at the left", main, {48, 0, 1872, 1080}, {1120, 820, 380, 560, 424, 130}},
        {"1920x1080 at scale 2", main, {0, 0, 960, 540}, {960, 540, 380, 540, 0, 0}},
        {"1024x600", main, {0, 0, 1024, 600}, {1024, 600, 380, 560, 0, 0}},
        {"1024x600 with a panel", main, {0, 24, 1024, 576}, {1024, 576, 380, 560, 0, 24}},
        {"narrower than the minimum", main, {0, 0, 320, 480}, {320, 480, 320, 480, 0, 0}},
        {"second monitor", main, {1920, 0, 1280, 1024}, {1120, 820, 380, 560, 1920 + 80, 102}},
        {"not centred", {420, 150, 0, 0, false}, {0, 0, 1920, 1080}, {420, 150, 0, 0, {}, {}}},
        {"not centred, small area", {420, 150, 0, 0, false}, {0, 0, 400, 100}, {400, 100, 0, 0, {}, {}}},
        {"unknown area", main, {0, 0, 0, 0}, {1120, 820, 380, 560, {}, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_window(c.request, c.area), c.fitted) << c.name;
}

}  // namespace
}  // namespace nimbra::platform
