#include "common/url.hpp"

#include <gtest/gtest.h>

namespace nimbra {
namespace {

TEST(HttpOrigin, ComparesSchemeHostAndPort) {
    EXPECT_EQ(http_origin("https:B\xC3\x9C" "cher.de:443"), (Origin{"https", "xn--bcher-kva.de", 443}));
    EXPECT_EQ(http_origin("http://0x7f.1:8765/"), (Origin{"http", "127.0.0.1", 8765}));
    EXPECT_EQ(http_origin("http://[::1]/"), (Origin{"http", "[::1]", 80}));

    const auto service = http_origin("https://app.brightmoor.net");
    ASSERT_TRUE(service);
    EXPECT_EQ(http_origin("https://app.brightmoor.net/task?x=1#y"), service);
    EXPECT_EQ(http_origin("https://APP.brightmoor.net:443/"), service);
    EXPECT_NE(http_origin("http://app.brightmoor.net/task"), service);
    EXPECT_NE(http_origin("https://app.brightmoor.net:8443/task"), service);
    EXPECT_NE(http_origin("https://app.brightmoor.net.evil.example/task"), service);
    EXPECT_NE(http_origin("https://evil.example/?https://app.brightmoor.net"), service);
    EXPECT_EQ(http_origin("http://127.0.0.1:8765/task"), (Origin{"http", "127.0.0.1", 8765}));
}

TEST(NormalisedHttpUrl, AcceptsOnlyAbsoluteHttpAndHttps) {
    EXPECT_EQ(normalised_http_url("https://example.com/a?b=c#d"), "https://example.com/a?b=c#d");
    EXPECT_EQ(normalised_http_url("http://example.com"), "http://example.com/");
    EXPECT_EQ(normalised_http_url("https://example.com/a b?q=x y"), "https://example.com/a%20b?q=x%20y");
    // As a browser reads them: white space around and inside dropped.
    EXPECT_EQ(normalised_http_url("https://example.com/\n"), "https://example.com/");
    EXPECT_EQ(normalised_http_url(" https://exam\tple.com/"), "https://example.com/");
    EXPECT_EQ(normalised_http_url("https:example.com"), "https://example.com/");
    for (const char* refused : {"", "/relative/path", "example.com/x", "file:///etc/passwd",
                                "javascript:alert(1)", "ftp://example.com/", "data:text/html,hi", "https://",
                                "https://exa mple.com/", "wss://example.com/"}) {
        EXPECT_FALSE(normalised_http_url(refused)) << refused;
    }
}

TEST(SameHttpOrigin, NeedsTwoHttpUrlsOfOneOrigin) {
    EXPECT_TRUE(same_http_origin("https://app.brightmoor.net/task?x=1", "https://APP.brightmoor.net:443"));
    EXPECT_FALSE(same_http_origin("https://app.brightmoor.net/task", "https://app.brightmoor.net:8443"));
    EXPECT_FALSE(same_http_origin("http://app.brightmoor.net/", "https://app.brightmoor.net/"));
    EXPECT_FALSE(same_http_origin("", ""));
    EXPECT_FALSE(same_http_origin("about:blank", "about:blank"));
}

TEST(SerialiseOrigin, WritesThePortOnlyWhenItIsNotTheDefault) {
    EXPECT_EQ(serialise_origin({"https", "app.brightmoor.net", 443}), "https://app.brightmoor.net");
    EXPECT_EQ(serialise_origin({"https", "app.brightmoor.net", 80}), "https://app.brightmoor.net:80");
    EXPECT_EQ(serialise_origin({"http", "localhost", 80}), "http://localhost");
    EXPECT_EQ(serialise_origin({"http", "127.0.0.1", 8080}), "http://127.0.0.1:8080");
}

TEST(ParseUrl, GivesThePartsInTheirSerialisedForm) {
    const auto url = parse_url("HTTPS://ann:secret@U.Example:8443/a/../b%20c?q={x}#f");
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->user, "ann");
    EXPECT_EQ(url->password, "secret");
    EXPECT_EQ(url->host, "u.example");
    EXPECT_EQ(url->port, "8443");
    EXPECT_EQ(url->path, "/b%20c");
    EXPECT_EQ(url->query, "q={x}");
    EXPECT_EQ(url->fragment, "f");
    EXPECT_EQ(url->whole, "https://ann:secret@u.example:8443/b%20c?q={x}#f");

    const auto plain = parse_url("http://example.com:80");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->user, std::nullopt);
    EXPECT_EQ(plain->port, std::nullopt);  // the scheme's default
    EXPECT_EQ(plain->query, std::nullopt);
    EXPECT_EQ(plain->fragment, std::nullopt);

    for (const char* refused : {"", "not a url", "https://example.com/a b", " https://example.com/",
                                "https://example.com/\t", "https://exa%20mple.com/"}) {
        const auto bad = parse_url(refused);
        ASSERT_FALSE(bad) << refused;
        EXPECT_FALSE(bad.error().message.empty()) << refused;
    }
}

TEST(QueryComponent, IsTheTextBetweenTheFirstQuestionMarkAndTheFragment) {
    const struct {
        const char* url;
        std::optional<std::string_view> query;
    } cases[] = {
        {"https://x/task", std::nullopt},
        {"https://x/task?", ""},
        {"https://x/?a=1&b=2", "a=1&b=2"},
        {"https://x/?a=1#b=2", "a=1"},
        {"https://x/?a=1?b#c?d", "a=1?b"},
        {"https://x/#frag?a=1", std::nullopt},
        {"not a url?at all", "at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(query_component(c.url), c.query) << c.url;
}

TEST(WrittenScheme, IsTheTextBeforeTheFirstColonLowerCased) {
    EXPECT_EQ(written_scheme("HTTPS://u.example/x"), "https");
    EXPECT_EQ(written_scheme("http://127.0.0.1:8765/"), "http");
    EXPECT_EQ(written_scheme("https://not a valid url"), "https");
    EXPECT_EQ(written_scheme("u.example/x"), "");
    EXPECT_EQ(written_scheme(":x"), "");
}

}  // namespace
}  // namespace nimbra
