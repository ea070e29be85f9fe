#include "common/url.hpp"

#include <gtest/gtest.h>

namespace nimbra {
namespace {

TEST(HttpOrigin, ComparesSchemeHostAndPort) {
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
    EXPECT_EQ(normalised_http_url("https://example.com/a b?q=x y"), "https://example.com/a b?q=x y");
    for (const char* refused : {"", "/relative/path", "example.com/x", "file:///etc/passwd",
                                "javascript:alert(1)", "ftp://example.com/", "data:text/html,hi",
                                "https://example.com/\n", "https://example.com/\t", " https://example.com/"}) {
        EXPECT_FALSE(normalised_http_url(refused)) << refused;
    }
}

}  // namespace
}  // namespace nimbra
