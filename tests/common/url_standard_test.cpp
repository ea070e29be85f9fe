// The URL parser against the behaviour the WHATWG URL Standard sets out for
// absolute URLs, case by case: what a browser makes of each address.

#include <gtest/gtest.h>

#include "common/url.hpp"

namespace nimbra {
namespace {

struct Case {
    std::string input;
    std::optional<std::string> href;  // nothing: the parser fails
};

void expect_parses(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const auto url = parse_absolute_url(c.input);
        if (c.href) {
            ASSERT_TRUE(url) << "[" << c.input << "]: " << url.error().message;
            EXPECT_EQ(url->href(), *c.href) << "[" << c.input << "]";
            // The href is a fixed point: parsing it again gives it back.
            const auto again = parse_absolute_url(url->href());
            ASSERT_TRUE(again) << url->href();
            EXPECT_EQ(again->href(), *c.href);
        } else {
            ASSERT_FALSE(url) << "[" << c.input << "] gave " << url->href();
            EXPECT_FALSE(url.error().message.empty());
        }
    }
}

TEST(UrlStandard, SchemeSlashesAndWhiteSpace) {
    expect_parses({
        {"https:example.com", "https://example.com/"},
        {"https:/example.com", "https://example.com/"},
        {"https:///example.com", "https://example.com/"},
        {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
        {"https://example.com\\a?b\\c#d\\e", "https://example.com/a?b\\c#d\\e"},
        {"HTTPS://EXAMPLE.COM/", "https://example.com/"},
        {"http://example.com", "http://example.com/"},
        {"  https://example.com/ ", "https://example.com/"},
        {"\x01\x1f https://example.com/a\x7f \x1f", "https://example.com/a%7F"},
        {"ht\ttp://exa\nmple.com/a\rb", "http://example.com/ab"},
        {"https://example.com/\n", "https://example.com/"},
        {"https://example.com/\t", "https://example.com/"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"/relative/path", std::nullopt},
        {"example.com/x", std::nullopt},
        {"//example.com/", std::nullopt},
        {"1http://example.com/", std::nullopt},
        {"ht tp://example.com/", std::nullopt},
        {"https://", std::nullopt},
        {"https:///", std::nullopt},
        {"https:?x", std::nullopt},
    });
}

TEST(UrlStandard, Domains) {
    expect_parses({
        {"https://EXAMPLE.com./", "https://example.com./"},
        {"https://ex%61mple.com/", "https://example.com/"},
        {"https://_dmarc.example/", "https://_dmarc.example/"},
        {"https://a..b/", "https://a..b/"},
        // International names in punycode, after UTS #46 mapping.
        {"https://B\xC3\x9C" "cher.de/", "https://xn--bcher-kva.de/"},
        {"https://fa\xC3\x9F.de/", "https://xn--fa-hia.de/"},
        {"https://%C3%BC.com/", "https://xn--tda.com/"},
        {"https://\xEF\xBC\xA5\xEF\xBD\x98\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85.com/",
         "https://example.com/"},
        {"https://\xC3\xBC\xE3\x80\x82" "com/", "https://xn--tda.com/"},  // the ideographic full stop
        {"https://XN--BCHER-KVA.de/", "https://xn--bcher-kva.de/"},
        // Forbidden code points, as written or percent-encoded.
        {"https://exa mple.com/", std::nullopt},
        {"https://a%20b.com/", std::nullopt},
        {"https://a%25b.com/", std::nullopt},
        {"https://%zz.com/", std::nullopt},
        {"https://a<b.com/", std::nullopt},
        {"https://exa^mple.com/", std::nullopt},
        {"https://a|b/", std::nullopt},
        {"https://a%00b/", std::nullopt},
        {"https://a%2Fb/", std::nullopt},
        // Not a name at all.
        {"https://%C3%28.com/", std::nullopt},
        {"https://xn--a.com/", std::nullopt},
        {"https://a\xE2\x80\x8D" "b.example/", std::nullopt},  // a joiner between two Latin letters
        {"https://./", "https://./"},
        {"https://%2E/", "https://./"},
    });
}

TEST(UrlStandard, Ipv4InEveryNumberForm) {
    expect_parses({
        {"http://127.0.0.1/", "http://127.0.0.1/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://0X7F.0.0.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0177.0.0.1/", "http://127.0.0.1/"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://127.0.1/", "http://127.0.0.1/"},
        {"http://127.0.0.1./", "http://127.0.0.1/"},
        {"http://4294967295/", "http://255.255.255.255/"},
        {"http://0x/", "http://0.0.0.0/"},
        {"http://1.0x100/", "http://1.0.1.0/"},
        {"http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
        {"http://1.2.3.4.example/", "http://1.2.3.4.example/"},
        {"http://example.1a/", "http://example.1a/"},
        {"http://4294967296/", std::nullopt},
        {"http://256.0.0.1/", std::nullopt},
        {"http://1.256.0.1/", std::nullopt},
        {"http://1.2.3.256/", std::nullopt},
        {"http://1.2.65536/", std::nullopt},
        {"http://1.2.3.4.5/", std::nullopt},
        {"http://1.2.3.09/", std::nullopt},
        {"http://foo.09/", std::nullopt},
        {"http://foo.0x4/", std::nullopt},
        {"http://999999999999999999999/", std::nullopt},
    });
}

TEST(UrlStandard, Ipv6InBrackets) {
    expect_parses({
        {"http://[::1]/", "http://[::1]/"},
        {"http://[0:0:0:0:0:0:0:1]:80/", "http://[::1]/"},
        {"http://[0::0]/", "http://[::]/"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {"http://[2001:db8:0:1:1:1:1:1]/", "http://[2001:db8:0:1:1:1:1:1]/"},
        {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://[1:2:3:4:5:6:7:8]:8080/x", "http://[1:2:3:4:5:6:7:8]:8080/x"},
        {"http://[1::2::3]/", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
        {"http://[1:2:3:4:5:6:7]/", std::nullopt},
        {"http://[::1.2.3]/", std::nullopt},
        {"http://[::1.2.3.4.5]/", std::nullopt},
        {"http://[::01.2.3.4]/", std::nullopt},
        {"http://[::256.2.3.4]/", std::nullopt},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]/", std::nullopt},
        {"http://[:1]/", std::nullopt},
        {"http://[1:]/", std::nullopt},
        {"http://[12345::]/", std::nullopt},
        {"http://[::1]x/", std::nullopt},
        {"http://[]/", std::nullopt},
    });
}

TEST(UrlStandard, Ports) {
    expect_parses({
        {"https://example.com:443/", "https://example.com/"},
        {"http://example.com:0080/", "http://example.com/"},
        {"https://example.com:00000000000000000443", "https://example.com/"},
        {"https://example.com:80/", "https://example.com:80/"},
        {"http://example.com:/", "http://example.com/"},
        {"http://example.com:65535/", "http://example.com:65535/"},
        {"http://example.com:0/", "http://example.com:0/"},
        {"http://example.com:65536/", std::nullopt},
        {"http://example.com:8a/", std::nullopt},
        {"http://example.com:-1/", std::nullopt},
        {"http://:80/", std::nullopt},
    });
}

TEST(UrlStandard, UserInfo) {
    expect_parses({
        {"https://user:pass@example.com/", "https://user:pass@example.com/"},
        {"https://user:pa:ss@example.com/", "https://user:pa%3Ass@example.com/"},
        {"https://us er@example.com", "https://us%20er@example.com/"},
        {"https://a@b@example.com/", "https://a%40b@example.com/"},
        {"https://@example.com/", "https://example.com/"},
        {"https://:@example.com/", "https://example.com/"},
        {"https://:pass@example.com/", "https://:pass@example.com/"},
        {"https://user@/", std::nullopt},
        {"https://user@:80/", std::nullopt},
    });
}

TEST(UrlStandard, PathsQueriesAndFragments) {
    expect_parses({
        {"https://example.com/a/./b/../c", "https://example.com/a/c"},
        {"https://example.com/a/%2e%2E/b", "https://example.com/b"},
        {"https://example.com/a/.%2e/b", "https://example.com/b"},
        {"https://example.com/a/..", "https://example.com/"},
        {"https://example.com/a/.", "https://example.com/a/"},
        {"https://example.com/../../x", "https://example.com/x"},
        {"https://example.com/a/..?q", "https://example.com/?q"},
        {"https://example.com/a b", "https://example.com/a%20b"},
        {"https://example.com/\"<>`{}^|", "https://example.com/%22%3C%3E%60%7B%7D%5E|"},
        {"https://example.com/\xC3\xA9", "https://example.com/%C3%A9"},
        {"https://example.com/\xFF", "https://example.com/%EF%BF%BD"},
        {"https://example.com/%zz%41", "https://example.com/%zz%41"},
        {"https://example.com/?a b'c\"<>`{}", "https://example.com/?a%20b%27c%22%3C%3E`{}"},
        {"https://example.com?\xC3\xA9", "https://example.com/?%C3%A9"},
        {"https://example.com/?", "https://example.com/?"},
        {"https://example.com/?q=x y#f", "https://example.com/?q=x%20y#f"},
        {"https://example.com/#a b`<>\"{}", "https://example.com/#a%20b%60%3C%3E%22{}"},
        {"https://example.com/#\xC3\xA9#?", "https://example.com/#%C3%A9#?"},
        {"https://example.com#", "https://example.com/#"},
    });
}

// Other schemes parse too (only the callers care which they take).
TEST(UrlStandard, OtherSchemes) {
    expect_parses({
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"file://localhost/x", "file:///x"},
        {"FILE://EXAMPLE.com/x", "file://example.com/x"},
        {"file:c:\\x\\..\\..\\y", "file:///c:/y"},
        {"file:/x", "file:///x"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"data:text/html,<b>hi</b>", "data:text/html,<b>hi</b>"},
        {"foo://Host/a/../b", "foo://Host/b"},
        {"foo://h%C3%A9/x", "foo://h%C3%A9/x"},
        {"foo://\xC3\xA9/", "foo://%C3%A9/"},
        {"foo://a b/", std::nullopt},
        {"foo:/.//p", "foo:/.//p"},
        {"foo://", "foo://"},
        {"ws://example.com:80/", "ws://example.com/"},
        {"wss://example.com:443/", "wss://example.com/"},
        {"ftp://example.com:21/", "ftp://example.com/"},
        {"ws:example.com", "ws://example.com/"},
    });
}

TEST(UrlStandard, PartsOfTheRecord) {
    const auto url = parse_absolute_url("HTTPS://ann:s%20cret@B\xC3\x9C" "cher.de:8443/a/../b?q=1#f");
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "ann");
    EXPECT_EQ(url->password, "s%20cret");
    EXPECT_EQ(url->host, "xn--bcher-kva.de");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, std::vector<std::string>{"b"});
    EXPECT_FALSE(url->opaque_path);
    EXPECT_EQ(url->query, "q=1");
    EXPECT_EQ(url->fragment, "f");

    const auto opaque = parse_absolute_url("mailto:a@b.c?subject=x");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->host, std::nullopt);
    EXPECT_TRUE(opaque->opaque_path);
    EXPECT_EQ(opaque->serialised_path(), "a@b.c");
    EXPECT_EQ(opaque->query, "subject=x");
}

}  // namespace
}  // namespace nimbra
