/*
 * Checks how the updater's JSON section is turned into settings: which sections are accepted, and
 * the exact message and error kind for those that are not. The parser gets the section as text and
 * returns either the settings or an error, so each test asserts which of the two it has before
 * reading it.
 */
#include "update/updater_settings.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"

namespace nimbra::update {
namespace {

// Common start of every refusal message; the rows below list only what follows it.
constexpr const char* prefix = "invalid configuration for service \"updater\": ";

// Guards the defaults compiled into the configuration: a default-constructed `Config` must carry a
// section that the parser accepts, with at least one endpoint and a key.
TEST(ParseUpdaterSettings, TheBuiltInSectionPasses) {
    const auto settings = parse_updater_settings(core::Config{}.updater_section);
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_FALSE(settings->endpoints.empty());
    EXPECT_FALSE(settings->pubkey.empty());
}

// Each row has one fault, so the expected message is not a matter of which check runs first. The
// second row puts a good endpoint before the bad one, which shows that the whole list is examined.
// The duplicate `pubkey` row needs a parser that notices repeated keys, as a plain JSON parse into
// an object would keep one and drop the other unseen.
TEST(ParseUpdaterSettings, RefusesBadSectionsWithAMessageNamingTheKey) {
    const struct {
        std::string section;
        std::string message;
    } cases[] = {
        {R"({"endpoints":["http://u.example/latest.json"],"pubkey":"k"})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"endpoints":["https://a/x","ftp://u.example/x"],"pubkey":"k"})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"pubkey":"k"})", "missing field `endpoints`"},
        {R"({"endpoints":["https://a/x"]})", "missing field `pubkey`"},
        {R"({"endpoints":"https://a/x","pubkey":"k"})", "`endpoints` must be an array of URLs"},
        {R"({"endpoints":[1],"pubkey":"k"})", "`endpoints` must be an array of URLs"},
        {R"({"endpoints":["https://a/x"],"pubkey":7})", "`pubkey` must be a string"},
        {R"({"endpoints":["https://a/x"],"pubkey":"k","pubkey":"k"})", "duplicate field `pubkey`"},
        {R"({"endpoints":["https://a/x"],"pubkey":"k","dangerousInsecureTransportProtocol":"yes"})",
         "`dangerousInsecureTransportProtocol` must be a boolean"},
        {R"([])", "expected an object"},
    };
    for (const auto& c : cases) {
        const auto settings = parse_updater_settings(c.section);
        ASSERT_FALSE(settings) << c.section;
        EXPECT_EQ(settings.error().message, prefix + c.message) << c.section;
        EXPECT_EQ(settings.error().kind, ErrorKind::invalid_input) << c.section;
    }
}

// The same kind of address that is refused above passes once the flag is true, and it is stored
// unchanged.
TEST(ParseUpdaterSettings, InsecureTransportAllowsHttp) {
    const auto settings = parse_updater_settings(
        R"({"endpoints":["http://127.0.0.1:8765/updater/latest.json"],"pubkey":"k","dangerousInsecureTransportProtocol":true})");
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_TRUE(settings->insecure_transport);
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{"http://127.0.0.1:8765/updater/latest.json"});
}

}  // namespace
}  // namespace nimbra::update
