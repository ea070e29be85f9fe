/*
 * Checks where a reminder card is placed and which page address it loads. The placement takes the
 * monitor's physical pixels, prefers the work area to the full rectangle, and gives logical
 * pixels; without a monitor it falls back to a fixed point. The address carries the title and body
 * percent-encoded in its query.
 */
#include "cards/card_layout.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace nimbra::cards {
namespace {

TEST(CardPlacement, BottomRightOfThePrimaryMonitorInLogicalPixels) {
    // The expected point lies 428 logical pixels left of the right edge and 212 above the bottom
    // one: 1920 - 428 = 1492 and 1080 - 212 = 868. With an origin of 200, 100 at scale 2, the sums
    // are 100 + 1920 - 428 = 1592 and 50 + 1080 - 212 = 918.
    const struct {
        platform::Monitor monitor;
        double x, y;
    } cases[] = {
        {{{0, 0, 1920, 1080}, 1.0, std::nullopt}, 1492, 868},
        {{{0, 0, 2880, 1620}, 1.5, std::nullopt}, 1492, 868},
        {{{0, 0, 3840, 2160}, 2.0, std::nullopt}, 1492, 868},
        {{{0, 0, 1366, 768}, 1.0, std::nullopt}, 938, 556},
        // The origin is scaled too.
        {{{200, 100, 3840, 2160}, 2.0, std::nullopt}, 1592, 918},
        // A scale factor the shell could not read sensibly counts as 1.
        {{{0, 0, 1920, 1080}, 0.0, std::nullopt}, 1492, 868},
        {{{0, 0, 1920, 1080}, -1.5, std::nullopt}, 1492, 868},
        {{{0, 0, 1920, 1080}, std::numeric_limits<double>::quiet_NaN(), std::nullopt}, 1492, 868},
        {{{0, 0, 1920, 1080}, std::numeric_limits<double>::infinity(), std::nullopt}, 1492, 868},
    };
    for (const auto& c : cases) {
        const auto position = card_placement(c.monitor);
        EXPECT_DOUBLE_EQ(position.x, c.x) << c.monitor.rect.width << "@" << c.monitor.scale_factor;
        EXPECT_DOUBLE_EQ(position.y, c.y) << c.monitor.rect.height << "@" << c.monitor.scale_factor;
    }
}

TEST(CardPlacement, InsideTheWorkAreaWhenTheShellGivesOne) {
    using platform::PhysicalRect;
    // Only the right and bottom edges of the work area matter. A bottom panel of 40 moves y to
    // 1040 - 212 = 828, while a top panel of 32 leaves the bottom edge at 32 + 1048 = 1080 and y
    // at 868.
    const struct {
        const char* panel;
        PhysicalRect rect;
        double scale;
        // In physical pixels and desktop coordinates like rect, so it has to be scaled the same
        // way: at scale 2 a height of 2080 counts as 1040.
        std::optional<PhysicalRect> work_area;
        double x, y;
    } cases[] = {
        {"none", {0, 0, 1920, 1080}, 1.0, PhysicalRect{0, 0, 1920, 1080}, 1492, 868},
        {"bottom", {0, 0, 1920, 1080}, 1.0, PhysicalRect{0, 0, 1920, 1040}, 1492, 828},
        {"right", {0, 0, 1920, 1080}, 1.0, PhysicalRect{0, 0, 1856, 1080}, 1428, 868},
        {"top", {0, 0, 1920, 1080}, 1.0, PhysicalRect{0, 32, 1920, 1048}, 1492, 868},
        {"left", {0, 0, 1920, 1080}, 1.0, PhysicalRect{48, 0, 1872, 1080}, 1492, 868},
        {"bottom and right", {0, 0, 1920, 1080}, 1.0, PhysicalRect{0, 0, 1856, 1040}, 1428, 828},
        // At 200 % the panels are twice as many physical pixels.
        {"none", {0, 0, 3840, 2160}, 2.0, PhysicalRect{0, 0, 3840, 2160}, 1492, 868},
        {"bottom", {0, 0, 3840, 2160}, 2.0, PhysicalRect{0, 0, 3840, 2080}, 1492, 828},
        {"right", {0, 0, 3840, 2160}, 2.0, PhysicalRect{0, 0, 3712, 2160}, 1428, 868},
        {"top", {0, 0, 3840, 2160}, 2.0, PhysicalRect{0, 64, 3840, 2096}, 1492, 868},
        // A monitor that does not start at the desktop's origin.
        {"bottom", {1920, 0, 1920, 1080}, 1.0, PhysicalRect{1920, 0, 1920, 1040}, 3412, 828},
        // No work area known: the full rectangle.
        {"unknown", {0, 0, 1920, 1080}, 1.0, std::nullopt, 1492, 868},
        {"unknown", {0, 0, 3840, 2160}, 2.0, std::nullopt, 1492, 868},
    };
    for (const auto& c : cases) {
        const auto position = card_placement(platform::Monitor{c.rect, c.scale, c.work_area});
        EXPECT_DOUBLE_EQ(position.x, c.x) << c.panel << " panel at " << c.scale;
        EXPECT_DOUBLE_EQ(position.y, c.y) << c.panel << " panel at " << c.scale;
    }
}

TEST(CardPlacement, FixedPlaceWithoutAPrimaryMonitor) {
    // There is nothing to measure from here, so the result is a constant point.
    const auto position = card_placement(std::nullopt);
    EXPECT_EQ(position.x, 1000);
    EXPECT_EQ(position.y, 620);
}

TEST(CardPageAddress, EncodesEverythingButTheUnreservedCharacters) {
    core::Config config;
    config.service_origin = "https://app.brightmoor.net";
    // Encoding works on UTF-8 bytes, so one accented letter gives two escapes, and a space becomes
    // "%20" and not "+". Both keys are written even when their values are empty.
    const struct {
        const char* title;
        const char* body;
        const char* address;
    } cases[] = {
        {"Pay rent & bills", "", "https://app.brightmoor.net/notify?title=Pay%20rent%20%26%20bills&sub="},
        {"\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", "https://app.brightmoor.net/notify?title=%C3%A9t%C3%A9&sub=caf%C3%A9"},
        {"a-b.c_d~e", "AZaz09", "https://app.brightmoor.net/notify?title=a-b.c_d~e&sub=AZaz09"},
        {"Nimbra", "", "https://app.brightmoor.net/notify?title=Nimbra&sub="},
        // Nothing in the values can add a key or end the query.
        {"x&sub=y#z", "1+1=2?/", "https://app.brightmoor.net/notify?title=x%26sub%3Dy%23z&sub=1%2B1%3D2%3F%2F"},
        {"", "line\nbreak", "https://app.brightmoor.net/notify?title=&sub=line%0Abreak"},
    };
    for (const auto& c : cases) EXPECT_EQ(card_page_address(config, c.title, c.body), c.address);
}

}  // namespace
}  // namespace nimbra::cards
