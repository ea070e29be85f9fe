/*
 * Checks percent encoding and decoding with tables of bytes and their expected text. One encoder
 * keeps only the unreserved characters, the other escapes control and non-ASCII bytes plus a set
 * given by the caller, and the decoder leaves malformed escapes as they are.
 */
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

TEST(PercentEncodeUnreserved, KeepsExactlyTheUnreservedBytes) {
    for (int value = 0; value < 256; ++value) {
        // Covers all 256 byte values. A kept byte stays one character long and an escaped one
        // becomes three, so the length tells which happened.
        const char c = static_cast<char>(value);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        EXPECT_EQ(percent_encode_unreserved(std::string(1, c)).size(), unreserved ? 1u : 3u) << value;
    }
}

TEST(PercentEncode, EncodesControlsAndNonAsciiAndTheGivenSet) {
    // A space is escaped only when the set names it, while bytes such as 0x1F, 0x7F and 0x80 are
    // escaped even with an empty set. Lengths are given for strings that hold unusual bytes.
    const struct {
        std::string text;
        std::string set;
        std::string encoded;
    } cases[] = {
        {"a b+c", "", "a b+c"},
        {"a b+c", "+", "a b%2Bc"},
        {"a b+c", " +", "a%20b%2Bc"},
        {std::string("\x01\x1F\x7F\x80\xFF", 5), "", "%01%1F%7F%80%FF"},
        {"{x}", "{}", "%7Bx%7D"},
        {"%41", "", "%41"},  // an escape already written stays as it is
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text, c.set), c.encoded) << c.text;
}

TEST(PercentDecode, DecodesEscapesAndReadsPlusAsAsked) {
    // In %%41 the first percent sign has no two hex digits after it and stays, then %41 is
    // decoded, giving %A. The plus setting affects only a plus written in the text, so %2B gives a
    // plus either way.
    const struct {
        std::string text;
        std::string kept;   // PlusSign::kept
        std::string space;  // PlusSign::space
    } cases[] = {
        {"", "", ""},
        {"%41%4a%4A", "AJJ", "AJJ"},
        {"%zz%4g%G1%", "%zz%4g%G1%", "%zz%4g%G1%"},
        {"x%4", "x%4", "x%4"},
        {"%%41", "%A", "%A"},
        {"a+b%20c", "a+b c", "a b c"},
        {"%2B", "+", "+"},
        {"%FF%00", std::string("\xFF\0", 2), std::string("\xFF\0", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.text, PlusSign::kept), c.kept) << c.text;
        EXPECT_EQ(percent_decode(c.text, PlusSign::space), c.space) << c.text;
    }
}

}  // namespace
}  // namespace nimbra
