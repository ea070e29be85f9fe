/*
 * These tables check the three steps that judge a sign-in callback, each by itself.
 * read_callback_query picks raw values out of a request target, decode_callback_value undoes
 * percent escapes in one value, and is_valid_callback compares the state with the expected one.
 */
#include "signin/callback_query.hpp"

#include <gtest/gtest.h>

namespace nimbra::signin {
namespace {

// The query runs from the first "?" to the second, so "/?token=a?token=b&state=c" gives token "a"
// and no state. A pair splits at its first "=", which makes "token=a=b" the value "a=b".
TEST(ReadCallbackQuery, KeepsTheLastTokenAndStateAndIgnoresEverythingElse) {
    const struct {
        const char* target;
        // nullopt means the key never appeared; a key without a value, as in "/?token", gives "".
        std::optional<std::string> token;
        std::optional<std::string> state;
    } cases[] = {
        {"/", std::nullopt, std::nullopt},
        {"/path", std::nullopt, std::nullopt},
        {"/?", std::nullopt, std::nullopt},
        {"?token=a&state=b", "a", "b"},
        {"/?token", "", std::nullopt},
        {"/?token=&state", "", ""},
        {"/?state=1&state=2&token=x&token=y", "y", "2"},
        {"/?token=a=b&state==", "a=b", "="},
        {"/?token=a?token=b&state=c", "a", std::nullopt},
        {"/?x=1?token=a", std::nullopt, std::nullopt},
        {"/?Token=a&STATE=b&tokens=c&%74oken=d&token%3D=e& token=f", std::nullopt, std::nullopt},
        {"/?&&token=a&&", "a", std::nullopt},
        {"/?token=a#b&state=c", "a#b", "c"},
    };
    for (const auto& c : cases) {
        const auto query = read_callback_query(c.target);
        EXPECT_EQ(query.token, c.token) << c.target;
        EXPECT_EQ(query.state, c.state) << c.target;
    }
}

// Decoding is all or nothing: one byte that breaks UTF-8 brings the whole value back as written,
// so "ok%FF%41" keeps its "%41" too. A "%" without two hex digits after it stays, and "%%41"
// becomes "%A".
TEST(DecodeCallbackValue, DecodesEscapesOnlyAndKeepsInvalidUtf8Undecoded) {
    const struct {
        const char* value;
        const char* decoded;
    } cases[] = {
        {"", ""},
        {"%41", "A"},
        {"%4a%4A", "JJ"},
        {"%4g", "%4g"},
        {"%G1", "%G1"},
        {"%", "%"},
        {"x%4", "x%4"},
        {"%%41", "%A"},
        {"+", "+"},
        {"a+b%20c", "a+b c"},
        {"%FF", "%FF"},
        {"ok%FF%41", "ok%FF%41"},
        {"%C3%A9", "\xC3\xA9"},
        {"%c3%a9", "\xC3\xA9"},
        {"%C3", "%C3"},
        {"%ED%A0%80", "%ED%A0%80"},  // a surrogate
        {"\xC3\xA9%41", "\xC3\xA9" "A"},
        {"%27%5C%0A%0D", "'\\\n\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_callback_value(c.value), c.decoded) << c.value;
}

TEST(DecodeCallbackValue, KeepsANulByte) {
    // The explicit length 3 is needed because a plain literal would end at the NUL and compare as
    // "a".
    EXPECT_EQ(decode_callback_value("a%00b"), std::string("a\0b", 3));
}

// A token only has to be present, so an empty one passes. The failing states differ by letter
// case, by their last or first character, or by one character in length, including a trailing NUL.
TEST(CallbackValidity, NeedsTheExactStateAndAToken) {
    const std::string expected = "8f14e45f-ceea-467f-a8e8-4c6d21b38a5e";
    const struct {
        std::optional<std::string> token;
        std::optional<std::string> state;
        bool valid;
    } cases[] = {
        {"t", expected, true},
        {"", expected, true},
        {std::nullopt, expected, false},
        {"t", std::nullopt, false},
        {"t", "", false},
        {"t", "8F14E45F-CEEA-467F-A8E8-4C6D21B38A5E", false},
        {"t", "8f14e45f-ceea-467f-a8e8-4c6d21b38a5f", false},
        {"t", "9f14e45f-ceea-467f-a8e8-4c6d21b38a5e", false},
        {"t", expected + "x", false},
        {"t", expected.substr(0, 35), false},
        {"t", expected + std::string(1, '\0'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_callback({c.token, c.state}, expected), c.valid) << c.state.value_or("(none)");
}

}  // namespace
}  // namespace nimbra::signin
