#include "common/percent_encode.hpp"

#include <gtest/gtest.h>

namespace nimbra {
namespace {

TEST(PercentEncodeUnreserved, EncodesEverythingButTheUnreservedSet) {
    const struct {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"Pay rent & bills", "Pay%20rent%20%26%20bills"},
        {"\xC3\xA9", "%C3%A9"},
        {"a+b=c/d?e#f%", "a%2Bb%3Dc%2Fd%3Fe%23f%25"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
        {"'\"<>", "%27%22%3C%3E"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode_unreserved(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace nimbra
