/*
 * Checks parsing, writing back and ordering of version texts. Parsing returns either a version or
 * an error that gives the fault and its position. The order is total over numbers, pre-release and
 * build metadata, so two versions that differ only in build metadata can still be told apart.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

namespace nimbra::update {
namespace {

// Reports a failed parse with an `EXPECT` and returns an empty version, because gtest's `ASSERT`
// macros can only be used in functions that return void.
Version parsed(const std::string& text) {
    auto version = parse_version(text);
    EXPECT_TRUE(version) << text << ": " << (version ? "" : version.error().message);
    return version ? *version : Version{};
}

// The text must come back unchanged, including `01` in build metadata, where leading zeros are
// allowed. 18446744073709551615 is the largest value that fits in 64 unsigned bits.
TEST(Version, ParsesAndWritesBackTheDottedText) {
    for (const char* text :
         {"1.0.1", "0.0.0", "1.0.2-beta.1", "1.0.1+7", "1.0.1+b7", "2.3.4-rc.1+build.5.x-y", "10.20.30",
          "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay", "18446744073709551615.0.0", "1.0.0+0.build.01"}) {
        EXPECT_EQ(dotted_text(parsed(text)), text);
    }
}

// The number ending in 616 is one past the 64-bit limit. A leading `v` is refused here, so a
// caller that accepts `v1.1.0` has to strip it before parsing.
TEST(Version, RefusesTextsThatAreNotSemanticVersions) {
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.01", "v1.0.0", " 1.0.0", "1.0.0 ",
                             "1.0.0-", "1.0.0+", "1.0.0-alpha..1", "1.0.0-01", "1.0.0+a..b", "1.0.0-a_b",
                             "18446744073709551616.0.0", "1.0.0-\xc3\xa9", "a.b.c"}) {
        EXPECT_FALSE(parse_version(text)) << text;
    }
}

// Positions count from 0. `1.0` is three characters long, so position 3 is the end of the text,
// where the second dot should be.
TEST(Version, ErrorsSayWhatIsWrong) {
    EXPECT_EQ(parse_version("1.0").error().message, "expected '.' after the minor number at position 3");
    EXPECT_EQ(parse_version("1.0.0-01").error().message,
              "numeric pre-release identifier has a leading zero at position 6");
}

// An empty identifier is reported where it should have begun: in `1.0.0+a..b` the second dot, at
// position 8, stands where the next identifier was due.
TEST(Version, EveryFaultHasItsTextAndIsInvalidInput) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "empty string, expected a semantic version"},
        {"x.0.0", "expected the major number at position 0"},
        {"1.00.0", "the minor number has a leading zero at position 2"},
        {"18446744073709551616.0.0", "the major number is too large at position 0"},
        {"1", "expected '.' after the major number at position 1"},
        {"1.0.0-", "empty pre-release identifier at position 6"},
        {"1.0.0+a..b", "empty build metadata identifier at position 8"},
        {"1.0.0-a_b", "unexpected character '_' at position 7"},
        {"1.0.0 ", "unexpected character ' ' at position 5"},
    };
    for (const auto& c : cases) {
        const auto version = parse_version(c.text);
        ASSERT_FALSE(version) << c.text;
        EXPECT_EQ(version.error().message, c.message) << c.text;
        EXPECT_EQ(version.error().kind, ErrorKind::invalid_input) << c.text;
    }
}

// Numeric identifiers compare by value (`beta.2` is below `beta.11`) and rank below words, and a
// longer list ranks above its own prefix. A pre-release comes before its release. Build metadata
// counts as well, which semantic versioning's own precedence leaves out: `1.0.0` is below
// `1.0.0+1`.
TEST(Version, OrdersByNumbersThenPreReleaseThenBuildMetadata) {
    // Each is below the next.
    const char* ascending[] = {
        "0.9.99",       "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta",   "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",        "1.0.0+1",      "1.0.0+2",       "1.0.0+10",
        "1.0.0+10.1",   "1.0.0+a",      "1.0.0+a.1",     "1.0.0+b",
        "1.0.1-beta.1", "1.0.1",        "1.0.1+7",       "1.0.2-beta.1",
        "1.0.10",       "1.1.0",        "2.0.0",
    };
    // Compares each neighbouring pair in both directions, so a comparison that gives the same
    // answer either way round fails too.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = parsed(ascending[i]);
        const auto higher = parsed(ascending[i + 1]);
        EXPECT_TRUE(compare_versions(lower, higher) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_versions(higher, lower) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_TRUE(compare_versions(parsed("1.0.1"), parsed("1.0.1")) == 0);
    // Build numbers compare by value, leading zeros or not.
    EXPECT_TRUE(compare_versions(parsed("1.0.0+007"), parsed("1.0.0+7")) == 0);
    // Both numbers are too large for 64 bits, so the comparison cannot rely on converting them.
    // Comparing them as plain text would also go wrong, since `9` sorts after `1`.
    EXPECT_TRUE(compare_versions(parsed("1.0.0+99999999999999999999999"), parsed("1.0.0+100000000000000000000000")) <
                0);
}

}  // namespace
}  // namespace nimbra::update
