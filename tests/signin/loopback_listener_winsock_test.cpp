// The loopback listener on Winsock, driven by plain Winsock clients on the
// same machine: what a browser sends, what misbehaving local programs send,
// and the ways the wait ends.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "signin/loopback_listener.hpp"
#include "signin/messages.hpp"
#include "served_listener.hpp"
#include "signin/sockets.hpp"

namespace nimbra::signin {
namespace {

using namespace std::chrono_literals;

// Winsock for the test's own clients; the listener starts it for itself.
struct Winsock {
    // Winsock counts its starts per process, so this start and the listener's own can overlap. The
    // destructor gives back only a start that succeeded, as an unmatched WSACleanup would take one
    // that belongs to someone else.
    Winsock() {
        WSADATA data{};
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (started) ::WSACleanup();
    }
    bool started = false;
};

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A blocking TCP client that closes itself.
class Client {
public:
    // Needs a live Winsock object. If socket() fails, the handle stays INVALID_SOCKET and
    // connect_to returns false.
    Client() : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~Client() {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    }
    // The handle has one owner: a copy would close it a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connect_to(std::uint16_t port) {
        const auto address = loopback_address(port);
        return ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // A short count is a failure too.
    bool send_text(const std::string& text) {
        return ::send(socket_, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
    }
    // Everything the listener sends until it closes the connection.
    std::string read_until_closed() {
        std::string text;
        char buffer[4096];
        // recv gives 0 on an orderly close and a negative value on a reset. Both end the loop, so
        // text received before a reset is returned like a whole answer. There is no time limit
        // here: the call returns only once the connection ends.
        int got = 0;
        while ((got = ::recv(socket_, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    SOCKET socket_;
};

using testing::ServedListener;

std::string request(const std::string& method, const std::string& target) {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

std::string header_value(const std::string& answer, const std::string& name) {
    std::smatch match;
    // The line break in front keeps the name from matching inside a longer header name, and the
    // value runs to the next carriage return. The name goes into the pattern unescaped, so it must
    // hold no special regex characters. A missing header gives "", which the callers' comparisons
    // then reject.
    if (!std::regex_search(answer, match, std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase))) return "";
    return match[1];
}

TEST(LoopbackListenerWinsock, AnswersAnyMethodWithThePageAndClosesThePort) {
    const Winsock winsock;
    const struct {
        const char* method;
        const char* target;
    } cases[] = {{"GET", "/callback?token=abc&state=1"}, {"POST", "/?a=1"}, {"BREW", "/??"}, {"GET", "/"}};
    for (const auto& c : cases) {
        // A new listener for each case, because each one answers a single request and then closes
        // its port.
        ServedListener served;
        Client client;
        ASSERT_TRUE(client.connect_to(served.port)) << c.method;
        ASSERT_TRUE(client.send_text(request(c.method, c.target)));
        const auto answer = client.read_until_closed();
        // Joining comes before the checks below: the serving thread writes answered and targets
        // without a lock.
        served.finish();
        EXPECT_TRUE(served.answered);
        EXPECT_EQ(served.targets, std::vector<std::string>{c.target});
        const std::string page = failure_page;
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 40);
        // The blank line must be followed by the page and nothing else, so the body has the length
        // that Content-Length is checked against.
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + page));
        EXPECT_EQ(header_value(answer, "Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(header_value(answer, "Content-Length"), std::to_string(page.size()));
        EXPECT_EQ(header_value(answer, "Connection"), "close");
        // The whole value must match, with a two-digit day, English names and GMT. The seconds
        // pattern leaves room for a leap second, 60.
        EXPECT_TRUE(std::regex_match(header_value(answer, "Date"),
                                     std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] [A-Z][a-z]{2} 2[0-9]{3} "
                                                "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT")));
        Client late;
        EXPECT_FALSE(late.connect_to(served.port)) << "the port stays open after the answer";
    }
}

TEST(LoopbackListenerWinsock, ConnectionsThatAreNoRequestAreDroppedAndTheWaitGoesOn) {
    const Winsock winsock;
    const struct {
        const char* name;
        const char* sent;
    } cases[] = {
        {"closes at once", ""},
        {"not HTTP", "HELLO\r\n\r\n"},
        {"bad version", "GET / HTTP/2.0\r\n\r\n"},
        {"head cut off", "GET /?x HTTP/1.1\r\nHost"},
    };
    for (const auto& c : cases) {
        ServedListener served;
        {
            // The inner block closes this client before the good one connects, so the head cut off
            // at "Host" ends with a closed connection and not with the read deadline.
            Client bad;
            ASSERT_TRUE(bad.connect_to(served.port)) << c.name;
            bad.send_text(c.sent);
        }
        Client good;
        ASSERT_TRUE(good.connect_to(served.port)) << c.name;
        ASSERT_TRUE(good.send_text(request("GET", "/?real")));
        EXPECT_TRUE(good.read_until_closed().ends_with(failure_page)) << c.name;
        served.finish();
        // A single entry shows that the handler did not run for the bad connection.
        EXPECT_EQ(served.targets, std::vector<std::string>{"/?real"}) << c.name;
    }
}

TEST(LoopbackListenerWinsock, ASilentConnectionMissesItsDeadlineAndDoesNotHoldTheCallback) {
    const Winsock winsock;
    // Short, so that the silent client's read below ends soon; the other limits keep their
    // defaults.
    ServedListener served(ListenerLimits{.read_deadline = 300ms});
    Client silent;
    ASSERT_TRUE(silent.connect_to(served.port));
    // No line end follows, so the head stays incomplete however long the listener waits.
    ASSERT_TRUE(silent.send_text("GET /?drip"));
    // Dropped at its deadline, unanswered.
    EXPECT_EQ(silent.read_until_closed(), "");
    Client good;
    ASSERT_TRUE(good.connect_to(served.port));
    ASSERT_TRUE(good.send_text(request("GET", "/?after")));
    EXPECT_TRUE(good.read_until_closed().ends_with(failure_page));
    served.finish();
    // "/?drip" is absent: the target of an unfinished head does not reach the handler.
    EXPECT_EQ(served.targets, std::vector<std::string>{"/?after"});
}

TEST(LoopbackListenerWinsock, EndsUnansweredWhenItsLifetimeRunsOutOrItIsClosed) {
    const Winsock winsock;
    {
        ServedListener served(ListenerLimits{.lifetime = 200ms});
        // Nobody connects, so this join returns only because serve_one gives up when the 200 ms
        // are over.
        served.finish();
        EXPECT_FALSE(served.answered);
        Client late;
        EXPECT_FALSE(late.connect_to(served.port));
    }
    {
        ServedListener served;
        Client waiting;
        ASSERT_TRUE(waiting.connect_to(served.port));
        // Called from the test's thread while the other one serves. That thread may not have
        // reached serve_one yet; the last block covers that order, and both must end unanswered.
        served.listener->close();
        served.finish();
        EXPECT_FALSE(served.answered);
        EXPECT_EQ(waiting.read_until_closed(), "");
        EXPECT_TRUE(served.targets.empty());
    }
    {
        auto opened = LoopbackListener::open();
        ASSERT_TRUE(opened.has_value());
        (*opened)->close();
        // On a listener that is already closed, serve_one must return false instead of waiting for
        // a client.
        EXPECT_FALSE((*opened)->serve_one([](const std::string&) { return std::string(); }));
    }
}

TEST(LoopbackListenerWinsock, NoOtherSocketCanTakeThePortEvenWithReuseAddress) {
    const Winsock winsock;
    // Wine keeps Linux's rule (a listening port is never shared), so the
    // option itself is checked: without it, Windows lets the intruder in.
    auto socket = sockets::listen_on_loopback(128, "cannot listen");
    ASSERT_TRUE(socket.has_value()) << socket.error().message;
    // Starts as FALSE, so a true value below can only come from getsockopt.
    BOOL exclusive = FALSE;
    int size = sizeof exclusive;
    ASSERT_EQ(::getsockopt(socket->get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &size),
              0);
    EXPECT_TRUE(exclusive);

    auto opened = LoopbackListener::open();
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    const SOCKET intruder = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(intruder, INVALID_SOCKET);
    const BOOL yes = TRUE;
    // The option has to be set before bind. It asks to share a port in use, the very request the
    // listener must withstand.
    ASSERT_EQ(::setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes), 0);
    const auto address = loopback_address((*opened)->port());
    EXPECT_NE(::bind(intruder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::closesocket(intruder);
}

}  // namespace
}  // namespace nimbra::signin
