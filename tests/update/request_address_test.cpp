/*
 * Checks how an endpoint with {{...}} variables becomes the address to request. A table of
 * endpoints goes through request_address and each result is compared as exact text; serialise_url
 * is then called alone to pin the escaping of path, query and fragment. The last test covers input
 * that has to give an error instead of an address.
 */
#include "update/request_address.hpp"

#include <gtest/gtest.h>

namespace nimbra::update {
namespace {

// The order is version, target, architecture, bundle type: 1.0.1 replaces {{current_version}} and
// nsis replaces {{bundle_type}}.
const RequestVariables this_build{"1.0.1", "windows", "x86_64", "nsis"};

TEST(RequestAddress, FillsTheVariablesInPathAndQuery) {
    const struct {
        std::string endpoint;
        RequestVariables variables;
        std::string address;
    } cases[] = {
        {"https://app.brightmoor.net/updater/latest.json", this_build,
         "https://app.brightmoor.net/updater/latest.json"},
        {"https://u.example/latest.json?v={{current_version}}&t={{target}}-{{arch}}&k={{bundle_type}}", this_build,
         "https://u.example/latest.json?v=1.0.1&t=windows-x86_64&k=nsis"},
        // Braces in the path are serialised as %7B/%7D first; both forms are replaced.
        {"https://u.example/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}.json", this_build,
         "https://u.example/windows/x86_64/1.0.1/nsis.json"},
        {"https://u.example/%7B%7Btarget%7D%7D/x?a={{arch}}", this_build, "https://u.example/windows/x?a=x86_64"},
        {"https://u.example/u?v={{current_version}}", {"1.0.1+b7", "windows", "x86_64", "nsis"},
         "https://u.example/u?v=1.0.1%2Bb7"},
        {"https://u.example/u?k={{bundle_type}}", {"1.0.1", "windows", "x86_64", "unknown"},
         "https://u.example/u?k=unknown"},
        // A brace that is no variable stays encoded in the path and as it is in the query.
        {"https://u.example/{x}/p?q={y}", this_build, "https://u.example/%7Bx%7D/p?q={y}"},
        {"HTTPS://U.Example:443/a/../b/./c", this_build, "https://u.example/b/c"},
        {"http://127.0.0.1:8080/{{target}}", this_build, "http://127.0.0.1:8080/windows"},
    };
    for (const auto& c : cases) {
        const auto address = request_address(c.endpoint, c.variables);
        // A failed row ends the whole test here, because the next line dereferences the result; a
        // mere mismatch lets the remaining rows run.
        ASSERT_TRUE(address) << c.endpoint << ": " << address.error().message;
        EXPECT_EQ(*address, c.address) << c.endpoint;
    }
}

TEST(RequestAddress, SerialisesPathAndQueryWithTheirOwnSets) {
    // The same characters stand in all three parts: braces are escaped only in the path, the quote
    // becomes %27 in the query, and the backtick stays as it is only there.
    const auto serialised = serialise_url("https://u.example/a{b}`c?d{e}`f'g#h{i}`");
    ASSERT_TRUE(serialised);
    EXPECT_EQ(*serialised, "https://u.example/a%7Bb%7D%60c?d{e}`f%27g#h{i}%60");
}

TEST(RequestAddress, AnAddressThatIsNoUrlFailsWithTheParsersText) {
    const auto address = request_address("not a url", this_build);
    ASSERT_FALSE(address);
    // The wording is left open; the message only has to exist.
    EXPECT_FALSE(address.error().message.empty());
    EXPECT_EQ(address.error().kind, ErrorKind::invalid_input);
    // A variable may not make the address invalid either.
    const auto broken = request_address("https://u.example/x?v={{current_version}}", {"1 0", "w", "a", "k"});
    // The version "1 0" holds a space and has to give an error, unlike the plus of 1.0.1+b7 above,
    // which is escaped to %2B.
    ASSERT_FALSE(broken);
}

}  // namespace
}  // namespace nimbra::update
