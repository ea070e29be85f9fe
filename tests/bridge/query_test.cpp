/*
 * Checks how the query of an address becomes an ordered list of decoded pairs, and how a value is
 * looked up in it. Duplicates are kept, which leaves the choice between first and last to the
 * caller.
 */
#include "bridge/query.hpp"

#include <gtest/gtest.h>

namespace nimbra::bridge {
namespace {

// U+FFFD in UTF-8, the replacement for bytes that are not valid UTF-8, such as a lone FF.
const std::string fffd = "\xEF\xBF\xBD";

TEST(DecodeQuery, DecodesLikeTheFormParser) {
    const struct {
        std::string url;
        QueryPairs pairs;
    } cases[] = {
        {"https://x/task", {}},
        {"https://x/task?", {}},
        {"https://x/?title=a+b", {{"title", "a b"}}},
        {"https://x/?title=a%20b", {{"title", "a b"}}},
        {"https://x/?title=%C3%A9", {{"title", "\xC3\xA9"}}},
        {"https://x/?title=%c3%a9", {{"title", "\xC3\xA9"}}},
        {"https://x/?title=%FF", {{"title", fffd}}},
        {"https://x/?title=%zz%4g%G1%", {{"title", "%zz%4g%G1%"}}},
        {"https://x/?title=%2", {{"title", "%2"}}},
        {"https://x/?a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"https://x/?title", {{"title", ""}}},
        {"https://x/?=v", {{"", "v"}}},
        {"https://x/?k=a=b", {{"k", "a=b"}}},
        {"https://x/?t%69tle=x", {{"title", "x"}}},
        {"https://x/?a=%2B%26%3D", {{"a", "+&="}}},
        {"https://x/?a=1#b=2", {{"a", "1"}}},
        {"https://x/#frag?a=1", {}},
        {"https://x/?a=1&a=2", {{"a", "1"}, {"a", "2"}}},
    };
    // Splitting comes before decoding, so "%26" yields an ampersand inside a value and not a new
    // pair. Malformed escapes stay as written.
    for (const auto& c : cases) EXPECT_EQ(decode_query(c.url), c.pairs) << c.url;
}

TEST(DecodeQuery, FirstAndLastValue) {
    const auto pairs = decode_query("https://x/?url=a&title=1&url=b&title=2");
    EXPECT_EQ(first_value(pairs, "url"), "a");
    EXPECT_EQ(last_value(pairs, "title"), "2");
    // Keys are compared with their case, and an absent key gives no value rather than an empty
    // one.
    EXPECT_EQ(first_value(pairs, "URL"), std::nullopt);
    EXPECT_EQ(last_value(pairs, "missing"), std::nullopt);
}

}  // namespace
}  // namespace nimbra::bridge
