#include "cards/card_layout.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace nimbra::cards {
namespace {

TEST(CardPlacement, BottomRightOfThePrimaryMonitorInLogicalPixels) {
    const struct {
        platform::Monitor monitor;
        double x, y;
    } cases[] = {
        {{{0, 0, 1920, 1080}, 1.0}, 1492, 868},
        {{{0, 0, 2880, 1620}, 1.5}, 1492, 868},
        {{{0, 0, 3840, 2160}, 2.0}, 1492, 868},
        {{{0, 0, 1366, 768}, 1.0}, 938, 556},
        // The origin is scaled too.
        {{{200, 100, 3840, 2160}, 2.0}, 1592, 918},
        // A scale factor the shell could not read sensibly counts as 1.
        {{{0, 0, 1920, 1080}, 0.0}, 1492, 868},
        {{{0, 0, 1920, 1080}, -1.5}, 1492, 868},
        {{{0, 0, 1920, 1080}, std::numeric_limits<double>::quiet_NaN()}, 1492, 868},
        {{{0, 0, 1920, 1080}, std::numeric_limits<double>::infinity()}, 1492, 868},
    };
    for (const auto& c : cases) {
        const auto position = card_placement(c.monitor);
        EXPECT_DOUBLE_EQ(position.x, c.x) << c.monitor.rect.width << "@" << c.monitor.scale_factor;
        EXPECT_DOUBLE_EQ(position.y, c.y) << c.monitor.rect.height << "@" << c.monitor.scale_factor;
    }
}

TEST(CardPlacement, FixedPlaceWithoutAPrimaryMonitor) {
    const auto position = card_placement(std::nullopt);
    EXPECT_EQ(position.x, 1000);
    EXPECT_EQ(position.y, 620);
}

TEST(CardPageAddress, EncodesEverythingButTheUnreservedCharacters) {
    core::Config config;
    config.service_origin = "https://app.brightmoor.net";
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
