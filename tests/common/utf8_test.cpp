#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace nimbra {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8DecodeLossy, ReplacesEachMaximalInvalidSubpart) {
    const struct {
        std::string bytes;
        std::string decoded;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", fffd},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xC3", fffd},                              // truncated at the end
        {"\xC3(", fffd + "("},                       // the bad byte starts over
        {"\xE2\x82", fffd},                          // one subpart, one replacement
        {"\xE0\x80\x80", fffd + fffd + fffd},        // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},        // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", fffd + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_decode_lossy(c.bytes), c.decoded);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.decoded);
    }
}

TEST(TrimUnicodeWhitespace, RemovesWhiteSpaceButNotTheByteOrderMark) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"id\r\n", "id"},
        {" \t id \t ", "id"},
        {"\xC2\xA0id\xE2\x80\xA8\xE3\x80\x80", "id"},  // NBSP, LINE SEPARATOR, IDEOGRAPHIC SPACE
        {"\xC2\x85id\xC2\x85", "id"},                      // NEXT LINE (U+0085)
        {"\xEF\xBB\xBFid", "\xEF\xBB\xBFid"},          // the BOM is not white space
        {"a b", "a b"},
        {" \r\n ", ""},
        {"", ""},
        {"\xC3\xA9 ", "\xC3\xA9"},
        {" \xFF \xC3 ", "\xFF \xC3"},  // an invalid sequence is kept like a character
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed);
}

}  // namespace
}  // namespace nimbra
