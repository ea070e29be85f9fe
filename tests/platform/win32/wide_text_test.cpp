/*
 * Checks the conversions between UTF-8, UTF-16 and paths, for whole text in both directions and
 * for broken text, where to_wide and to_utf8 substitute U+FFFD.
 */
#include "platform/win32/wide_text.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform::win32 {
namespace {

TEST(WideText, RoundTripsEveryPlane) {
    // The last pair gives its lengths, as a literal alone would end at the NUL.
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"", L""},
        {"nimbra", L"nimbra"},
        {"gr\xc3\xbc\xc3\x9f", L"gr\u00fc\u00df"},
        {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
        {"\xf0\x9f\x93\x8c", L"\U0001F4CC"},  // outside the BMP: a surrogate pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& [utf8, wide] : cases) {
        EXPECT_EQ(to_wide(utf8), wide) << utf8;
        EXPECT_EQ(to_utf8(wide), utf8) << utf8;
        EXPECT_EQ(to_utf8_exact(wide), utf8) << utf8;
    }
}

TEST(WideText, BrokenTextBecomesReplacementCharacters) {
    // The literal is split because "\xffb" would be read as one longer hex escape.
    EXPECT_EQ(to_wide("a\xff"
                      "b"),
              L"a\ufffdb");
    EXPECT_EQ(to_wide("\xe6\x97"), L"\ufffd");  // cut short
    const std::wstring lone_surrogate = {L'x', static_cast<wchar_t>(0xD800), L'y'};
    EXPECT_EQ(to_utf8(lone_surrogate), "x\xef\xbf\xbdy");
    // The exact variant refuses what it cannot convert without loss, instead of replacing it.
    EXPECT_EQ(to_utf8_exact(lone_surrogate), std::nullopt);
}

TEST(WideText, PathsAreUtf8WhateverTheCodePage) {
    EXPECT_EQ(path_to_utf8(std::filesystem::path(L"C:\\N\u00fc\\\u65e5.txt")), "C:\\N\xc3\xbc\\\xe6\x97\xa5.txt");
}

}  // namespace
}  // namespace nimbra::platform::win32
