#include "signin/loopback_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "signin/loopback_client.hpp"
#include "signin/messages.hpp"
#include "served_listener.hpp"

namespace nimbra::signin {
namespace {

using testing::send_to_loopback;

using testing::connect_to;
using testing::find_listening_socket;
using testing::loopback_address;
using testing::read_until_closed;
using testing::send_text;
using testing::Socket;

using testing::ServedListener;

TEST(LoopbackListener, ListensOnLoopbackAloneWithBacklog128) {
    auto opened = LoopbackListener::open();
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    const auto& listener = *opened;
    ASSERT_NE(listener->port(), 0);

    const int fd = find_listening_socket(listener->port());
    ASSERT_GE(fd, 0) << "no listening socket on 127.0.0.1:" << listener->port();
    int reuse_port = 1;
    socklen_t size = sizeof reuse_port;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse_port, &size), 0);
    EXPECT_EQ(reuse_port, 0);
    // For a listening socket Linux reports the backlog it was given here.
    tcp_info info{};
    socklen_t info_size = sizeof info;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_size), 0);
    EXPECT_EQ(info.tcpi_sacked, 128u);

    // No other socket can take the port, not even one that asks to share it.
    Socket intruder;
    int yes = 1;
    ASSERT_EQ(::setsockopt(intruder.fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
    const auto address = loopback_address(listener->port());
    EXPECT_NE(::bind(intruder.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EADDRINUSE);
}

TEST(LoopbackListener, EachListenerGetsItsOwnPort) {
    auto first = LoopbackListener::open();
    auto second = LoopbackListener::open();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE((*first)->port(), (*second)->port());
}

TEST(LoopbackListener, HandsOverTheRawTargetAndAnswersWithTheCallbackHeaders) {
    ServedListener served;
    const std::string target = "/some/path%20x?state=a+b%41&token=%FF?more=1";
    // cpp-httplib cuts a fragment off the target; browsers never send one.
    const auto answer = send_to_loopback(served.port, target + "#fragment");
    served.finish();
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_TRUE(served.answered);
    EXPECT_EQ(served.targets, std::vector<std::string>{target});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size()));
    EXPECT_TRUE(std::regex_match(answer.header("date"), std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                                                   "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                                   "2[0-9]{3} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT")))
        << answer.header("date");
    EXPECT_FALSE(answer.header("server").empty());
    EXPECT_EQ(answer.body, failure_page);
}

TEST(LoopbackListener, ABrowserGetsThePageBackWhateverEncodingItAccepts) {
    ServedListener served;
    const auto answer =
        send_to_loopback(served.port, testing::LoopbackRequest{.target = "/?x", .accept_encoding = true});
    served.finish();
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.body, failure_page);
}

TEST(LoopbackListener, AnswersAnyMethodAndRequestsTheHttpLibraryRefuses) {
    const struct {
        const char* method;
        const char* target;
    } cases[] = {
        {"POST", "/?a=1"}, {"DELETE", "/x"}, {"BREW", "/?a=1"}, {"GET", "/?a?b"}, {"GET", "/??"},
    };
    for (const auto& c : cases) {
        ServedListener served;
        const auto answer =
            send_to_loopback(served.port, testing::LoopbackRequest{.target = c.target, .method = c.method});
        served.finish();
        ASSERT_EQ(answer.code, CURLE_OK) << c.method << " " << c.target;
        EXPECT_EQ(answer.status, 200) << c.method << " " << c.target;
        EXPECT_EQ(answer.body, failure_page);
        EXPECT_EQ(served.targets, std::vector<std::string>{c.target}) << c.method;
    }
}

TEST(LoopbackListener, ServesOneRequestThenTheNextIsRefused) {
    ServedListener served;
    ASSERT_EQ(send_to_loopback(served.port, "/favicon.ico").code, CURLE_OK);
    // Refused at once, even before the serving thread has ended.
    EXPECT_EQ(send_to_loopback(served.port, "/?state=x&token=y").code, CURLE_COULDNT_CONNECT);
    served.finish();
    EXPECT_EQ(served.targets, std::vector<std::string>{"/favicon.ico"});
    EXPECT_EQ(find_listening_socket(served.port), -1);
}

TEST(LoopbackListener, AnswersOnlyOneRequestWhenTwoConnectionsAreOpen) {
    ServedListener served;
    Socket first;
    Socket second;
    ASSERT_TRUE(connect_to(first, served.port));
    ASSERT_TRUE(connect_to(second, served.port));
    ASSERT_TRUE(send_text(second, "GET /second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(send_text(first, "GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto first_answer = read_until_closed(first);
    const auto second_answer = read_until_closed(second);
    served.finish();
    // Whichever request was read whole first is answered; the other not at all.
    ASSERT_EQ(served.targets.size(), 1u);
    const bool first_won = served.targets[0] == "/first";
    const auto& answered = first_won ? first_answer : second_answer;
    const auto& dropped = first_won ? second_answer : first_answer;
    EXPECT_TRUE(answered.starts_with("HTTP/1.1 200 OK\r\n")) << answered;
    EXPECT_TRUE(answered.ends_with(failure_page));
    EXPECT_TRUE(dropped.empty()) << dropped;
}

// A client that connects first but sends its request a byte at a time (or
// nothing) holds nobody up: connections are read side by side, and the one
// that dawdles is closed unanswered at its read deadline.
TEST(LoopbackListener, ASlowDripDoesNotHoldTheRealCallback) {
    ServedListener served(ListenerLimits{.read_deadline = std::chrono::seconds(2)});
    Socket drip;
    ASSERT_TRUE(connect_to(drip, served.port));
    // A head that never ends: a byte every 100 ms until the listener closes it.
    std::atomic<bool> stop{false};
    std::atomic<int> dripped{0};
    std::thread dripper([&] {
        const std::string start = "GET /?state=x&token=drip HTTP/1.1\r\nX-Drip: ";
        for (std::size_t i = 0; !stop; ++i) {
            if (!send_text(drip, std::string(1, i < start.size() ? start[i] : 'a'))) return;
            ++dripped;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    while (dripped < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // curl gives up after 30 s: a listener held by the drip fails here.
    const auto answer = send_to_loopback(served.port, "/?state=s&token=real");
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.body, failure_page);
    served.finish();
    EXPECT_EQ(served.targets, std::vector<std::string>{"/?state=s&token=real"});
    EXPECT_EQ(read_until_closed(drip), "");
    stop = true;
    dripper.join();
}

// Connections that end, send what is no HTTP request, or miss their read
// deadline are closed unanswered; the listener goes on waiting for a real
// request, which still comes in and is answered.
TEST(LoopbackListener, ConnectionsThatAreNoRequestAreClosedAndTheWaitGoesOn) {
    const struct {
        const char* name;
        std::string sent;
        bool close_after_sending;
    } cases[] = {
        {"closed before a whole head", "GET /?state=x&token=y HTTP/1.1\r\nHost: x\r\n", true},
        {"nothing at all", "", true},
        {"silent past the deadline", "", false},
        {"half a head past the deadline", "GET /?token=y HTTP/1.1\r\nHo", false},
        {"no HTTP/1 version", "GET / HTTP/2.0\r\n\r\n", false},
        {"no version", "GET /\r\n\r\n", false},
        {"space in the method", "G T / HTTP/1.1\r\n\r\n", false},
        {"control in the target", "GET /\x01 HTTP/1.1\r\n\r\n", false},
        {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\n\n\0", 14), false},
        {"endless line ends", std::string(200, '\n'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServedListener served(ListenerLimits{.read_deadline = std::chrono::milliseconds(300)});
        auto other = std::make_unique<Socket>();
        ASSERT_TRUE(connect_to(*other, served.port));
        if (!c.sent.empty()) {
            ASSERT_TRUE(send_text(*other, c.sent));
        }
        if (c.close_after_sending) {
            other.reset();
        } else {
            // Closed by the listener, without a byte of answer.
            EXPECT_EQ(read_until_closed(*other), "");
        }
        const auto answer = send_to_loopback(served.port, "/?after");
        served.finish();
        ASSERT_EQ(answer.code, CURLE_OK);
        EXPECT_EQ(answer.body, failure_page);
        EXPECT_EQ(served.targets, std::vector<std::string>{"/?after"});
    }
}

// With every connection slot taken by clients that send nothing, the real
// callback waits in the backlog only until their read deadlines close them.
TEST(LoopbackListener, FullSlotsFreeUpAtTheirDeadline) {
    ServedListener served(ListenerLimits{.read_deadline = std::chrono::milliseconds(500), .max_connections = 3});
    Socket idle[3];
    for (auto& socket : idle) ASSERT_TRUE(connect_to(socket, served.port));
    const auto answer = send_to_loopback(served.port, "/?late");
    served.finish();
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.body, failure_page);
    EXPECT_EQ(served.targets, std::vector<std::string>{"/?late"});
    for (auto& socket : idle) EXPECT_EQ(read_until_closed(socket), "");
}

// A long token fits; a target beyond the limit is not read, and the answer
// is the page for an empty target (which no callback accepts).
TEST(LoopbackListener, TargetsUpToTheLimitAreHandedOverWhole) {
    const std::string long_target = "/?state=s&token=" + std::string(std::size_t{60} * 1024, 't');
    const std::string too_long = "/?state=s&token=" + std::string(std::size_t{64} * 1024, 't');
    for (const auto& [target, handed] : {std::pair{long_target, long_target}, std::pair{too_long, std::string()}}) {
        ServedListener served;
        const auto answer = send_to_loopback(served.port, target);
        served.finish();
        ASSERT_EQ(answer.code, CURLE_OK);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(served.targets, std::vector<std::string>{handed});
    }
}

TEST(LoopbackListener, EndsUnansweredWhenItsLifetimeRunsOutOrItIsClosed) {
    {
        ServedListener served(ListenerLimits{.lifetime = std::chrono::milliseconds(200)});
        served.finish();
        EXPECT_FALSE(served.answered);
        EXPECT_EQ(find_listening_socket(served.port), -1);
        EXPECT_EQ(send_to_loopback(served.port, "/?x").code, CURLE_COULDNT_CONNECT);
    }
    {
        ServedListener served;
        Socket waiting;
        ASSERT_TRUE(connect_to(waiting, served.port));
        served.listener->close();
        served.finish();
        EXPECT_FALSE(served.answered);
        EXPECT_EQ(find_listening_socket(served.port), -1);
        EXPECT_EQ(read_until_closed(waiting), "");
        EXPECT_TRUE(served.targets.empty());
    }
    {
        // Closed before it serves: it ends at once when it does.
        auto opened = LoopbackListener::open();
        ASSERT_TRUE(opened.has_value());
        (*opened)->close();
        EXPECT_FALSE((*opened)->serve_one([](const std::string&) { return std::string(); }));
    }
}

}  // namespace
}  // namespace nimbra::signin
