// The WinHTTP client against a real HTTP server on the loopback address: a
// small Winsock server inside this test that answers each connection with
// bytes written out by the case, so that broken and stalling servers can be
// played as easily as good ones. Plain http with insecure transport allowed:
// the rules that do not need TLS.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_http_server.hpp"
#include "update/http_client.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

using nimbra::testing::RawServer;

using namespace std::chrono_literals;

// 67,108,864 bytes, far above the largest body used here (200,000), so the size limit stays out of
// the tests that are about something else.
constexpr std::size_t no_limit_here = std::size_t{64} * 1024 * 1024;

// The length is taken from the body, so the two agree; cases that need a wrong or absent length
// write their bytes by hand. `extra` goes in just before the blank line, so each header in it must
// end with its own CRLF, as in "Location: /hop1\r\n". Connection: close is stated because
// RawServer closes after one reply.
std::string reply_with(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// RawServer speaks plain http, so https_only has to be off. Each call returns a new object, which
// a test can alter without touching the others.
HttpOptions insecure_transport() {
    HttpOptions options;
    options.user_agent = updater_user_agent();
    options.https_only = false;
    return options;
}

// A transfer can fail in two places: no response at all, or a response whose body broke off. Both
// give their text here, and an empty string means neither happened.
std::string transfer_error(const Result<HttpResponse>& response) {
    if (!response) return response.error().message;
    return response->body_error.value_or("");
}

// The CRLF on both sides makes this match a whole header line, not part of one. The last header
// matches too, since the blank line follows it. Case counts.
bool has_line(const std::string& head, const std::string& line) {
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(HttpClientWinHttp, SendsTheUserAgentAndTheAcceptRule) {
    RawServer server([](const std::string&) { return reply_with(200, "{}"); });
    auto options = insecure_transport();
    ASSERT_TRUE(http_get(server.url("/latest.json?x=1"), options, "application/json", no_limit_here));
    // The caller's header is named in lower case on purpose: names have to be compared without
    // regard to case, or the default Accept would be sent beside it.
    options.headers = {{"accept", "text/plain"}, {"X-Extra", "1"}};
    ASSERT_TRUE(http_get(server.url("/latest.json"), options, "application/json", no_limit_here));
    // RawServer stores a head before it sends the reply, so both are present, in order, once the
    // two calls have returned.
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(heads[0].starts_with("GET /latest.json?x=1 HTTP/1.1\r\n")) << heads[0];
    EXPECT_TRUE(has_line(heads[0], "User-Agent: nimbra-updater/1.0.1")) << heads[0];
    EXPECT_TRUE(has_line(heads[0], "Accept: application/json")) << heads[0];
    EXPECT_TRUE(has_line(heads[1], "accept: text/plain")) << heads[1];
    EXPECT_TRUE(has_line(heads[1], "X-Extra: 1")) << heads[1];
    EXPECT_EQ(heads[1].find("application/json"), std::string::npos) << heads[1];
}

TEST(HttpClientWinHttp, StatusAndBodyAsTheServerSentThem) {
    const struct {
        const char* name;
        std::string reply;
        long status;
        std::string body;
        // True when the status arrived but the body did not complete: "cut short" promises 100
        // bytes and sends 9. The response is still returned, and its body is then not compared.
        bool body_error;
    } cases[] = {
        {"ok", reply_with(200, "{\"ok\":1}"), 200, "{\"ok\":1}", false},
        {"no content length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it", 200, "all of it", false},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 200,
         "abcde", false},
        {"not found: no body kept", reply_with(404, "missing"), 404, "", false},
        {"server error", reply_with(503, "later"), 503, "", false},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly this", 200, "", true},
    };
    for (const auto& c : cases) {
        RawServer server([&](const std::string&) { return c.reply; });
        const auto response = http_get(server.url("/f"), insecure_transport(), "*/*", no_limit_here);
        // An HTTP error status is not a failed Result: 404 and 503 come back as responses with an
        // empty body.
        ASSERT_TRUE(response) << c.name << ": " << response.error().message;
        EXPECT_EQ(response->status, c.status) << c.name;
        EXPECT_EQ(response->body_error.has_value(), c.body_error) << c.name << ": " << transfer_error(response);
        if (!c.body_error) {
            EXPECT_EQ(response->body, c.body) << c.name;
        }
    }
}

TEST(HttpClientWinHttp, TheObserverSeesTheKeptBodyAsItArrives) {
    const std::string body(200'000, 'z');
    RawServer server([&](const std::string&) { return reply_with(200, body); });
    std::string seen;
    // The pieces put together must equal the body, so none may be lost, repeated or out of order.
    // How many there are is left open.
    const auto response = http_get(server.url("/p"), insecure_transport(), "*/*", no_limit_here,
                                   [&](std::string_view piece) { seen.append(piece); });
    ASSERT_TRUE(response);
    EXPECT_EQ(seen, body);
    EXPECT_EQ(response->body, body);
}

// Both bodies have 5000 bytes against a limit of 4096. The first announces its size in
// Content-Length; the second shows it only as the bytes arrive, so the client has to count as
// well.
TEST(HttpClientWinHttp, BodiesOverTheLimitAreRefusedStatedOrSent) {
    const std::string big(5000, 'b');
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"stated", reply_with(200, big)},
        {"sent without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big},
    };
    for (const auto& c : cases) {
        RawServer server([&](const std::string&) { return c.reply; });
        const auto response = http_get(server.url("/big"), insecure_transport(), "*/*", 4096);
        ASSERT_FALSE(response) << c.name;
        EXPECT_EQ(response.error().kind, ErrorKind::refused) << c.name;
        EXPECT_EQ(response.error().message, body_too_large_message(4096)) << c.name;
    }
    // An error page counts against the limit too, and is not kept.
    RawServer server([&](const std::string&) { return "HTTP/1.1 500 X\r\nConnection: close\r\n\r\n" + big; });
    // Unlike the 200 cases, this stays a response: the caller still learns the status 500, and the
    // limit's message moves to body_error.
    const auto response = http_get(server.url("/big"), insecure_transport(), "*/*", 4096);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body_error, body_too_large_message(4096));
}

TEST(HttpClientWinHttp, RedirectsAreFollowedUpToTen) {
    // Atomic because the server's thread increments it while the test reads it.
    std::atomic<int> hops = 0;
    RawServer server([&](const std::string& head) {
        if (head.starts_with("GET /end ")) return reply_with(200, "arrived");
        return reply_with(302, "", "Location: /hop" + std::to_string(++hops) + "\r\n");
    });
    // The server's hop counter says how many redirects were followed.
    RawServer short_chain([&](const std::string& head) {
        // An absolute address with another port, so the redirect leads from one server to the
        // other.
        if (head.starts_with("GET /start ")) return reply_with(301, "", "Location: " + server.url("/end") + "\r\n");
        return reply_with(404, "");
    });
    const auto followed = http_get(short_chain.url("/start"), insecure_transport(), "*/*", no_limit_here);
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "arrived");

    const auto endless = http_get(server.url("/loop"), insecure_transport(), "*/*", no_limit_here);
    // Either an error or the last 302 is accepted as the end of the chain; only a 200 would be
    // wrong.
    EXPECT_FALSE(endless && endless->status == 200);
    // The request for /loop and ten followed redirects make 11 requests, and each one adds a hop.
    EXPECT_LE(hops.load(), 11);
}

TEST(HttpClientWinHttp, OnlyHttpsUnlessInsecureTransportAllowsHttp) {
    RawServer server([](const std::string&) { return reply_with(200, "x"); });
    // https_only is left at its default here, so the test also pins that plain http is refused
    // unless a caller allows it.
    HttpOptions https_only;
    https_only.user_agent = updater_user_agent();
    const auto refused = http_get(server.url("/latest.json"), https_only, "*/*", no_limit_here);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::refused);
    EXPECT_EQ(refused.error().message, not_https_message(server.url("/latest.json")));
    EXPECT_TRUE(server.heads().empty()) << "nothing may be sent over http";
    // The same server answers once http is allowed, so the empty heads above come from the rule
    // and not from a dead server.
    EXPECT_TRUE(http_get(server.url("/latest.json"), insecure_transport(), "*/*", no_limit_here));
}

TEST(HttpClientWinHttp, NoServerOrAStalledOneEndsTheRequestWithAnError) {
    std::uint16_t closed_port = 0;
    {
        // Borrows a port from the system and gives it up at the end of the block, so that nothing
        // listens there afterwards.
        RawServer gone([](const std::string&) { return std::string(); });
        closed_port = gone.port();
    }
    auto options = insecure_transport();
    options.connect_timeout = 2s;
    // Well below the 5 s for which the stalling server holds its connection.
    options.low_speed_time = 1s;
    const auto refused =
        http_get("http://127.0.0.1:" + std::to_string(closed_port) + "/", options, "*/*", no_limit_here);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::network);
    EXPECT_FALSE(refused.error().message.empty());

    // Headers, then silence: the stall time-out ends the body.
    RawServer stalling([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"); },
                       5s);
    // Two of ten promised bytes arrive before the silence. The failure may be the Result's error
    // or a body_error, so transfer_error looks at both.
    const auto stalled = http_get(stalling.url("/"), options, "*/*", no_limit_here);
    EXPECT_FALSE(transfer_error(stalled).empty());
}

TEST(HttpClientWinHttp, ACertificateAuthorityFileIsRefusedNotIgnored) {
    auto options = insecure_transport();
    options.ca_file = "ca.pem";
    // The kind tells the two outcomes apart: a failed connection would be a network error, whereas
    // unsupported shows that the option itself was turned down.
    const auto refused = http_get("https://127.0.0.1:1/", options, "*/*", no_limit_here);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::unsupported);
}

}  // namespace
}  // namespace nimbra::update
