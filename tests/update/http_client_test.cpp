/*
 * Runs http_get against real servers on the loopback address and checks what it sends, what it
 * accepts and how it reports failure. A failure before a usable status makes the whole Result an
 * error, while one that cuts off the body leaves the response in place with its status and sets
 * body_error. The tests build their options from one helper and change only the setting under
 * test, so a different outcome can be put down to that setting. LoopbackServer handles well-formed
 * exchanges; the other server types play broken, silent or unreachable peers.
 */
#include "update/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support.hpp"

namespace nimbra::update {
namespace {

using testing::LoopbackServer;

// Far above what any test here sends, unless a test is about the limit.
constexpr std::size_t no_limit_here = std::size_t{64} * 1024 * 1024;

// Most loopback servers here speak plain HTTP: the scheme rule has its own
// tests.
HttpOptions trusting_the_test_authority() {
    HttpOptions options;
    options.user_agent = updater_user_agent();
    // The HTTPS test servers are verified against this file. Without it their certificates are
    // refused, as the test with system roots shows.
    options.ca_file = (testing::fixtures() / "ca.pem").string();
    options.https_only = false;
    return options;
}

// The text of a transfer that failed before or after its status came.
std::string transfer_error(const Result<HttpResponse>& response) {
    if (!response) return response.error().message;
    // A transfer without any error gives an empty string, so searching it for an expected text
    // fails as it should.
    return response->body_error.value_or("");
}

TEST(HttpClient, SendsTheUserAgentAndTheAcceptRule) {
    LoopbackServer server;
    server.reply("/latest.json", {200, "{}"});
    auto options = trusting_the_test_authority();
    ASSERT_TRUE(http_get(server.url("/latest.json"), options, "application/json", no_limit_here));
    // The name is lower case on purpose: the caller's header must replace the default Accept
    // whatever its case. If names were compared exactly, both values could be sent.
    options.headers = {{"accept", "text/plain"}, {"X-Extra", "1"}};
    ASSERT_TRUE(http_get(server.url("/latest.json"), options, "application/json", no_limit_here));
    const auto requests = server.requests();
    // Must be an ASSERT, since the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].user_agent, "nimbra-updater/1.0.1");
    EXPECT_EQ(requests[0].accept, "application/json");
    EXPECT_EQ(requests[1].accept, "text/plain");
}

TEST(HttpClient, HttpsNeedsATrustedCertificateForTheHost) {
    LoopbackServer server(true);
    server.reply("/latest.json", {200, "{\"ok\":1}"});
    const auto trusted =
        http_get(server.url("/latest.json"), trusting_the_test_authority(), "application/json", no_limit_here);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(trusted) << trusted.error().message;
    EXPECT_EQ(trusted->status, 200);
    EXPECT_EQ(trusted->body, "{\"ok\":1}");
    // The same server under its other name: the certificate has to cover localhost too.
    EXPECT_TRUE(http_get(server.url("/latest.json", "localhost"), trusting_the_test_authority(), "application/json",
                         no_limit_here));

    // The system's authorities do not know the test authority.
    HttpOptions system_roots;
    system_roots.user_agent = updater_user_agent();
    const auto untrusted = http_get(server.url("/latest.json"), system_roots, "application/json", no_limit_here);
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;
    EXPECT_EQ(untrusted.error().kind, ErrorKind::network);
    // Only this flag changes between the refused request and the accepted one, which ties the
    // refusal to the certificate check.
    system_roots.accept_invalid_certificates = true;
    EXPECT_TRUE(http_get(server.url("/latest.json"), system_roots, "application/json", no_limit_here));
}

TEST(HttpClient, HostNamesAreVerified) {
    // The certificate is made out for another host, but the test authority is still trusted
    // through the options. The refusal therefore comes from the name check, and
    // accept_invalid_hostnames alone has to lift it.
    LoopbackServer server(true, "wrong-host");
    server.reply("/latest.json", {200, "{}"});
    auto options = trusting_the_test_authority();
    const auto refused = http_get(server.url("/latest.json"), options, "application/json", no_limit_here);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_EQ(refused.error().kind, ErrorKind::network);
    options.accept_invalid_hostnames = true;
    EXPECT_TRUE(http_get(server.url("/latest.json"), options, "application/json", no_limit_here));
}

TEST(HttpClient, ReportsTheStatusAndKeepsOnlySuccessfulBodies) {
    LoopbackServer server;
    server.reply("/gone", {410, "<html>gone</html>", "text/html"});
    server.reply("/empty", {204, ""});
    // An HTTP error status is still a successful Result. /missing has no reply set up and gets the
    // server's 404; the 410 is sent with a page, which must be dropped.
    for (const auto& [path, status] : {std::pair{"/gone", 410L}, {"/empty", 204L}, {"/missing", 404L}}) {
        const auto response =
            http_get(server.url(path), trusting_the_test_authority(), "application/json", no_limit_here);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, status) << path;
        EXPECT_EQ(response->body, "") << path;
    }
}

TEST(HttpClient, TheObserverSeesEveryByteBeforeItIsStored) {
    LoopbackServer server;
    std::string package(3 * 1024 * 1024 + 17, '\0');
    // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern: byte 0 is 0,
    // while byte 256 is 1792 + 1, which is 1 after the cast. A 256-byte block that is lost or
    // swapped with its neighbour therefore shows up in the comparison.
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 251);
    server.reply("/package", {200, package, "application/octet-stream"});
    std::string observed;
    int pieces = 0;
    const auto response = http_get(server.url("/package"), trusting_the_test_authority(), "application/octet-stream",
                                   no_limit_here, [&](std::string_view piece) {
                                       observed += piece;
                                       ++pieces;
                                   });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, package);
    EXPECT_EQ(observed, package);
    // More than one call proves that the body is handed over in parts. The exact number depends on
    // how the transfer is split and is not fixed here.
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(server.requests().back().accept, "application/octet-stream");
}

TEST(HttpClient, AnUnreachableServerIsATransportError) {
    const auto response =
        http_get(testing::unreachable_url("/x"), trusting_the_test_authority(), "application/json", no_limit_here);
    ASSERT_FALSE(response);
    // The address has to be in the message, so that the user can tell which server could not be
    // reached.
    EXPECT_NE(response.error().message.find("127.0.0.1"), std::string::npos) << response.error().message;
    EXPECT_EQ(response.error().kind, ErrorKind::network);
}

// The first three rows promise 100 bytes and send 3, leaving 97 outstanding; the last promises 5
// and sends none. The variants cover a connection announced as closing and HTTP/1.0, because a
// close must not pass for a normal end when a length was given.
TEST(HttpClient, ABodyShorterThanItsLengthIsAnErrorAfterTheStatus) {
    const struct {
        std::string head;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n", "abc"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n", "abc"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n", "abc"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", ""},
    };
    for (const auto& c : cases) {
        testing::OneShotServer server(c.head, c.body);
        const auto response =
            http_get(server.url("/p"), trusting_the_test_authority(), "application/octet-stream", no_limit_here);
        // The status had already arrived, so the Result holds a response, and the shortfall is
        // found in body_error.
        ASSERT_TRUE(response) << c.head;
        EXPECT_EQ(response->status, 200) << c.head;
        // Must stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(response->body_error) << c.head;
        EXPECT_NE(response->body_error->find("bytes remaining"), std::string::npos) << *response->body_error;
    }
}

TEST(HttpClient, NoRequestWaitsForever) {
    auto options = trusting_the_test_authority();
    options.connect_timeout = std::chrono::seconds(1);
    // Shortened so that the stalls are detected within seconds. The dripping rows send one byte
    // every 2 s, half a byte per second: at that pace 1000 bytes would take over half an hour, so
    // the rate has to count and not just total silence.
    options.low_speed_time = std::chrono::seconds(2);
    const struct {
        std::string what;
        std::string head;
        std::string body;
        std::chrono::milliseconds drip;
    } cases[] = {
        {"silent after the headers", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", "", {}},
        {"silent after some body", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", "abc", {}},
        {"silent before the status", "", "", {}},
        {"a byte every 2 s", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", "", std::chrono::seconds(2)},
        {"a byte every 2 s, no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n", "", std::chrono::seconds(2)},
    };
    for (const auto& c : cases) {
        // An empty head: the server says nothing at all.
        testing::StallingServer server(c.head.empty() ? "" : c.head, c.body, c.drip);
        const auto response = http_get(server.url("/p"), options, "application/json", no_limit_here);
        // libcurl's own text for a transfer that is too slow.
        EXPECT_NE(transfer_error(response).find("Operation too slow"), std::string::npos)
            << c.what << ": " << transfer_error(response);
    }
}

TEST(HttpClient, AConnectionThatIsNotTakenTimesOut) {
    testing::FullBacklog server;
    auto options = trusting_the_test_authority();
    // This limit has to end the attempt, because the connection is not established and no transfer
    // gets under way.
    options.connect_timeout = std::chrono::seconds(1);
    const auto response = http_get(server.url("/p"), options, "application/json", no_limit_here);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::network);
    // libcurl's own text for it.
    EXPECT_NE(response.error().message.find("Timeout was reached"), std::string::npos) << response.error().message;
}

// The limit is inclusive: 1000 bytes pass, 1001 are refused. A stated length is enough for
// refusal, as the row with 10^18 shows while sending three bytes; without a length the received
// bytes are counted. When 1001 bytes follow a stated length of 10, the stated length decides and
// the response is accepted.
TEST(HttpClient, BodiesOverTheLimitAreRefused) {
    constexpr std::size_t limit = 1000;
    const std::string at_limit(limit, 'a');
    const std::string over_limit(limit + 1, 'a');
    const struct {
        std::string what;
        std::string head;
        std::string body;
        bool refused;
    } cases[] = {
        {"stated 10^18", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000000\r\n", "abc", true},
        {"stated one over", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n", over_limit, true},
        {"sent one over, no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n", over_limit, true},
        {"sent one over a smaller length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", over_limit, false},
        {"at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", at_limit, false},
        {"at the limit, no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n", at_limit, false},
        // Not kept, yet not read without end either.
        {"an error page over the limit", "HTTP/1.1 404 Not Found\r\nConnection: close\r\n", over_limit, false},
    };
    for (const auto& c : cases) {
        testing::OneShotServer server(c.head, c.body);
        const auto response = http_get(server.url("/p"), trusting_the_test_authority(), "application/json", limit);
        if (c.refused) {
            ASSERT_FALSE(response) << c.what;
            EXPECT_EQ(response.error().message, "the response is larger than 1000 bytes, the most the updater takes")
                << c.what;
            EXPECT_EQ(response.error().kind, ErrorKind::refused) << c.what;
        } else {
            ASSERT_TRUE(response) << c.what << ": " << response.error().message;
            EXPECT_LE(response->body.size(), limit) << c.what;
            // Capacity is checked because a string that grows by doubling can hold far more than
            // its size: going from 600 to 1200 would break the bound of 1032. The 32 bytes leave
            // room for rounding by the allocator.
            EXPECT_LE(response->body.capacity(), limit + 32) << c.what;
        }
    }
}

// The scheme rule applies to the first address and to redirect targets alike. For a redirect the
// error names the refused target, not the address the caller asked for.
TEST(HttpClient, OnlyHttpsIsFollowedUnlessInsecureTransportIsOn) {
    LoopbackServer plain;
    plain.reply("/latest.json", {200, "{}"});
    LoopbackServer secure(true);
    secure.reply("/latest.json", {200, "{}"});
    secure.redirect("/to-http", plain.url("/latest.json"), 302);
    secure.redirect("/to-https", secure.url("/latest.json"), 302);
    secure.redirect("/to-ftp", "ftp://127.0.0.1/latest.json", 301);
    const std::string refused_http = "refused `" + plain.url("/latest.json") + "`: updates travel over `https` only";
    const struct {
        std::string url;
        bool https_only;
        std::string error;  // empty: a 200 arrives
    } cases[] = {
        {secure.url("/latest.json"), true, ""},
        {secure.url("/to-https"), true, ""},
        {plain.url("/latest.json"), true, refused_http},
        {secure.url("/to-http"), true, refused_http},
        {"ftp://127.0.0.1/latest.json", true,
         "refused `ftp://127.0.0.1/latest.json`: updates travel over `https` only"},
        {secure.url("/to-ftp"), true, "refused `ftp://127.0.0.1/latest.json`: updates travel over `https` only"},
        {plain.url("/latest.json"), false, ""},
        {secure.url("/to-http"), false, ""},
    };
    for (const auto& c : cases) {
        auto options = trusting_the_test_authority();
        // Overrides the helper's setting, which would otherwise allow plain HTTP in all the rows.
        options.https_only = c.https_only;
        const auto response = http_get(c.url, options, "application/json", no_limit_here);
        if (c.error.empty()) {
            ASSERT_TRUE(response) << c.url << ": " << response.error().message;
            EXPECT_EQ(response->status, 200) << c.url;
        } else {
            // Status and body error are read only if this assertion fails, which is just when a
            // response exists.
            ASSERT_FALSE(response) << c.url << ": status " << response->status << ", "
                                   << response->body_error.value_or("no body error");
            EXPECT_EQ(response.error().message, c.error) << c.url;
            EXPECT_EQ(response.error().kind, ErrorKind::refused) << c.url;
        }
    }
    // Refused before any request was made.
    EXPECT_EQ(plain.hits("/latest.json"), 2u);
}

TEST(HttpClient, ReasonPhrases) {
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(reason_phrase(203), "Non-Authoritative Information");
    // A code without a known phrase gives nullopt, so callers need their own fallback.
    EXPECT_EQ(reason_phrase(599), std::nullopt);
}

}  // namespace
}  // namespace nimbra::update
