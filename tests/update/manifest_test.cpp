/*
 * Checks how read_manifest_text turns JSON text into a manifest and how parse_rfc3339 reads a date
 * and time. Manifests are put together as raw text, because duplicate members have to reach the
 * reader. A manifest gives its address either at the top level, which fills every_platform, or per
 * platform, which fills platforms. Refusals are compared by their full message, so rewording an
 * error in the reader means changing the tables here.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace nimbra::update {
namespace {

// A complete platform entry as raw JSON. It is a plain char pointer, so it is wrapped in
// std::string where it would otherwise be added to a string literal.
constexpr const char* entry = R"({"url":"https://u.example/p.exe","signature":"sig"})";

// Adds the braces and checks nothing, so rows can pass duplicate, missing or wrongly typed
// members.
std::string manifest(const std::string& members) { return "{" + members + "}"; }

// The member "extra" is unknown to the reader and must be ignored, not refused.
TEST(Manifest, ReadsEveryMember) {
    const auto read = read_manifest_text(manifest(
        R"("version":"v1.1.0","notes":"Fixes","pub_date":"2024-05-01T12:00:00Z","platforms":{"windows-x86_64":)" +
        std::string(entry) + R"(},"extra":[1,2])"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(dotted_text(read->version), "1.1.0");
    EXPECT_EQ(read->notes, "Fixes");
    EXPECT_EQ(read->pub_date, (DateTime{2024, 5, 1, 12, 0, 0, 0, 0}));
    ASSERT_TRUE(read->platforms);
    EXPECT_EQ(read->platforms->at("windows-x86_64").url, "https://u.example/p.exe");
    EXPECT_EQ(read->platforms->at("windows-x86_64").signature, "sig");
    EXPECT_FALSE(read->every_platform);
}

TEST(Manifest, VersionFormsAndNullMembers) {
    const struct {
        std::string members;
        std::string version;
    } cases[] = {
        {R"("version":"1.0.1")", "1.0.1"},   {R"("version":"v1.1.0")", "1.1.0"},
        {R"("version":"vv1.2.0")", "1.2.0"}, {R"("name":"1.0.2-beta.1")", "1.0.2-beta.1"},
        {R"("name":"v1.0.1+7")", "1.0.1+7"}, {R"("version":null,"name":"1.3.0")", "1.3.0"},
    };
    for (const auto& c : cases) {
        const auto read = read_manifest_text(
            manifest(c.members + R"(,"notes":null,"pub_date":null,"url":"https://u.example/p","signature":"s")"));
        ASSERT_TRUE(read) << c.members << ": " << read.error().message;
        EXPECT_EQ(dotted_text(read->version), c.version);
        EXPECT_FALSE(read->notes);
        EXPECT_FALSE(read->pub_date);
        ASSERT_TRUE(read->every_platform);
        EXPECT_EQ(read->every_platform->url, "https://u.example/p");
    }
}

// The top-level url is a number and there is no top-level signature, yet the manifest is read:
// once platforms is present, those members are not checked.
TEST(Manifest, PlatformsReplaceTheTopLevelAddress) {
    const auto read = read_manifest_text(
        manifest(R"("version":"1.1.0","url":7,"platforms":{"windows-x86_64-nsis":)" + std::string(entry) + "}"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_FALSE(read->every_platform);
    EXPECT_EQ(read->platforms->size(), 1u);
}

TEST(Manifest, TakesAnAbsoluteUrlOfAnyScheme) {
    // Whether the package can be fetched from there is the download's
    // question (it wants https), not the manifest's.
    for (const std::string url : {"https://u.example/p.exe", "http://u.example/p", "ftp://u.example/p.zip",
                                  "s3://bucket/p", "urn:isbn:0451450523", "file:///C:/p.exe", "HTTPS://U.EXAMPLE/P",
                                  "x+y-z.1:opaque", " https://u.example/p "}) {
        // dump() adds the quotes and any escapes, so the address goes in as a valid JSON string.
        const auto top =
            read_manifest_text(manifest(R"("version":"1.1.0","signature":"s","url":)" + nlohmann::json(url).dump()));
        ASSERT_TRUE(top) << url << ": " << top.error().message;
        // The address is kept exactly as written: the upper-case scheme and the spaces around the
        // last one in the list survive.
        EXPECT_EQ(top->every_platform->url, url);
        const auto entry_of_platform =
            read_manifest_text(manifest(R"("version":"1.1.0","platforms":{"windows-x86_64":{"signature":"s","url":)" +
                                        nlohmann::json(url).dump() + "}}"));
        ASSERT_TRUE(entry_of_platform) << url << ": " << entry_of_platform.error().message;
        EXPECT_EQ(entry_of_platform->platforms->at("windows-x86_64").url, url);
    }
}

TEST(Manifest, RefusesManifestsThatDoNotFit) {
    // Starts with a comma because it follows another member. It supplies a valid address, so a row
    // can fail only for the member it is about.
    const std::string ok_address = R"(,"url":"https://u.example/p","signature":"s")";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {manifest(R"("notes":"x")" + ok_address), "missing field `version`"},
        {manifest(R"("version":null)" + ok_address), "missing field `version`"},
        {manifest(R"("version":"1.1.0","name":"1.1.0")" + ok_address), "duplicate field `version`"},
        {manifest(R"("version":"1.1.0","version":"1.2.0")" + ok_address), "duplicate field `version`"},
        {manifest(R"("version":"1.1.0","notes":"a","notes":"b")" + ok_address), "duplicate field `notes`"},
        {manifest(R"("version":1)" + ok_address), "invalid type: number, expected a string for `version`"},
        {manifest(R"("version":"1.1")" + ok_address),
         "invalid value for `version`: expected '.' after the minor number at position 3"},
        {manifest(R"("version":"x1.1.0")" + ok_address),
         "invalid value for `version`: expected the major number at position 0"},
        {manifest(R"("version":"1.1.0","notes":5)" + ok_address),
         "invalid type: number, expected a string for `notes`"},
        {manifest(R"("version":"1.1.0","signature":"s")"), "the `url` field was not set on the updater response"},
        {manifest(R"("version":"1.1.0","url":"https://u.example/p")"),
         "the `signature` field was not set on the updater response"},
        {manifest(R"("version":"1.1.0","url":"https://u.example/p","signature":null)"),
         "the `signature` field was not set on the updater response"},
        {manifest(R"("version":"1.1.0","url":"relative/p","signature":"s")"),
         "invalid value for `url`: expected an absolute URL, found relative/p"},
        {manifest(R"("version":"1.1.0","url":"/p","signature":"s")"),
         "invalid value for `url`: expected an absolute URL, found /p"},
        {manifest(R"("version":"1.1.0","url":":p","signature":"s")"),
         "invalid value for `url`: expected an absolute URL, found :p"},
        {manifest(R"("version":"1.1.0","url":"1ftp://u.example/p","signature":"s")"),
         "invalid value for `url`: expected an absolute URL, found 1ftp://u.example/p"},
        {manifest(R"("version":"1.1.0","url":"f_p://u.example/p","signature":"s")"),
         "invalid value for `url`: expected an absolute URL, found f_p://u.example/p"},
        {manifest(R"("version":"1.1.0","url":"https://","signature":"s")"),
         "invalid value for `url`: expected an absolute URL, found https://"},
        {manifest(R"("version":"1.1.0","pub_date":"2024-05-01")" + ok_address),
         "invalid value for `pub_date`: premature end of input"},
        {manifest(R"("version":"1.1.0","pub_date":"2024-02-30T00:00:00Z")" + ok_address),
         "invalid value for `pub_date`: input is out of range"},
        {manifest(R"("version":"1.1.0","pub_date":"2024-05-01 12:00:00Z")" + ok_address),
         "invalid value for `pub_date`: input contains invalid characters"},
        {manifest(R"("version":"1.1.0","pub_date":"2024-05-01T12:00:00Zx")" + ok_address),
         "invalid value for `pub_date`: trailing input"},
        {manifest(R"("version":"1.1.0","platforms":[])"), "invalid type: array, expected an object for `platforms`"},
        {manifest(R"("version":"1.1.0","platforms":{"windows-x86_64":{"url":"https://u.example/p"}})"),
         "missing field `platforms.windows-x86_64.signature`"},
        {manifest(R"("version":"1.1.0","platforms":{"windows-x86_64":{"signature":"s","url":null}})"),
         "missing field `platforms.windows-x86_64.url`"},
        {manifest(R"("version":"1.1.0","platforms":{"windows-x86_64":"x"})"),
         "invalid type: string, expected an object for `platforms.windows-x86_64`"},
        {manifest(R"("version":"1.1.0","platforms":{"a":)" + std::string(entry) + R"(,"a":)" + entry + "}"),
         "duplicate field `a`"},
        {"[]", "invalid type: array, expected an object for `manifest`"},
    };
    for (const auto& c : cases) {
        const auto read = read_manifest_text(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
        // Whatever the cause, the kind is the same, so callers can tell these failures apart only
        // by message.
        EXPECT_EQ(read.error().kind, ErrorKind::invalid_input) << c.text;
    }
}

TEST(DateTime, ReadsRfc3339DateTimes) {
    // The time is stored as written with its offset in minutes, not converted to UTC: +05:30 gives
    // 5 * 60 + 30 = 330 and -01:00 gives -60. Fractions become nanoseconds, so .5 is 500000000,
    // and digits after the ninth are cut. Lower-case t and z and a leap second of 60 are accepted.
    const struct {
        std::string text;
        DateTime value;
    } cases[] = {
        {"2024-05-01T12:00:00Z", {2024, 5, 1, 12, 0, 0, 0, 0}},
        {"2024-02-29t23:59:60z", {2024, 2, 29, 23, 59, 60, 0, 0}},
        {"1999-12-31T23:59:59.123456789123+05:30", {1999, 12, 31, 23, 59, 59, 123456789, 330}},
        {"2000-01-01T00:00:00.5-01:00", {2000, 1, 1, 0, 0, 0, 500000000, -60}},
    };
    for (const auto& c : cases) {
        const auto read = parse_rfc3339(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error().message;
        EXPECT_EQ(*read, c.value) << c.text;
    }
    // Each text breaks one rule: no 29 February in 2023, month 13, hour 24, no offset, a point
    // without digits, a one-digit offset hour, an offset of 24 hours, a two-digit year and empty
    // input. Only the refusal is checked, not its message.
    for (const char* bad :
         {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:00:00",
          "2024-05-01T12:00:00.Z", "2024-05-01T12:00:00+5:00", "2024-05-01T12:00:00+24:00", "24-05-01T12:00:00Z", ""})
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace nimbra::update
