#include "common/ascii.hpp"

#include <gtest/gtest.h>

namespace nimbra {
namespace {

TEST(AsciiLower, FoldsOnlyAToZ) {
    const struct {
        std::string text;
        std::string lowered;
    } cases[] = {
        {"", ""},
        {"HTTPS", "https"},
        {"App.BrightMoor.NET", "app.brightmoor.net"},
        {"az09-_@[`{", "az09-_@[`{"},  // the bytes either side of A-Z stay
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // "ÉTÉ": only the ASCII letter folds
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_lower(c.text), c.lowered) << c.text;
    EXPECT_EQ(ascii_lower('Q'), 'q');
    EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
}

}  // namespace
}  // namespace nimbra
