#include "update/base64.hpp"

#include <gtest/gtest.h>

namespace nimbra::update {
namespace {

TEST(Base64, DecodesAndEncodesTheStandardPaddedForm) {
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAECAw==", std::string("\0\1\2\3", 4)},
    };
    for (const auto& c : cases) {
        const auto decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, c.bytes) << c.text;
        EXPECT_EQ(base64_encode(c.bytes), c.text);
    }
}

TEST(Base64, RefusesEachFaultWithItsOwnText) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        // A byte outside the alphabet, wherever it is.
        {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
        {"Zm9vYmF\xc3", "Invalid symbol 195, offset 7."},
        {"-_==", "Invalid symbol 45, offset 0."},
        {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
        // A minisign file's text instead of its Base64: the space after "untrusted".
        {"untrusted comment: x", "Invalid symbol 32, offset 9."},
        // "=" before the end is a symbol out of place.
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"=Zm9", "Invalid symbol 61, offset 0."},
        // A lone symbol in the last group encodes no byte.
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zm9vY===", "Invalid input length: 8"},
        // Bits the decoded bytes would drop.
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vYh", "Invalid last symbol 104, offset 5."},
        // Padding missing, short or too long.
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zg===", "Invalid padding"},
        {"Zm9v=", "Invalid padding"},
        {"====", "Invalid padding"},
    };
    for (const auto& c : cases) {
        const auto decoded = base64_decode(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().message, c.message) << c.text;
        EXPECT_EQ(decoded.error().kind, ErrorKind::invalid_input) << c.text;
    }
}

TEST(Base64, EveryByteValueSurvivesTheRoundTrip) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    for (std::size_t length = 0; length <= bytes.size(); length += 37) {
        const auto decoded = base64_decode(base64_encode(bytes.substr(0, length)));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, bytes.substr(0, length));
    }
}

}  // namespace
}  // namespace nimbra::update
