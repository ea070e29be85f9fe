#include "signin/loopback_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "signin/loopback_client.hpp"
#include "signin/messages.hpp"

namespace nimbra::signin {
namespace {

using testing::send_to_loopback;

// A socket that closes itself.
struct Socket {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool connect_to(const Socket& socket, std::uint16_t port) {
    const auto address = loopback_address(port);
    return ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// This process's listening socket on 127.0.0.1:port, found among its open
// descriptors; -1 when there is none.
int find_listening_socket(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
        sockaddr_in address{};
        socklen_t address_size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) != 0) continue;
        if (address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ntohl(address.sin_addr.s_addr) == INADDR_LOOPBACK)
            return fd;
    }
    return -1;
}

struct ServedListener {
    std::unique_ptr<LoopbackListener> listener;
    std::uint16_t port = 0;
    std::vector<std::string> targets;
    bool answered = false;
    std::thread thread;

    ServedListener() {
        auto opened = LoopbackListener::open();
        EXPECT_TRUE(opened.has_value());
        if (!opened) return;
        listener = std::move(*opened);
        port = listener->port();
        thread = std::thread([this] {
            answered = listener->serve_one([this](const std::string& target) {
                targets.push_back(target);
                return std::string(failure_page);
            });
        });
    }
    // Joins the serving thread: call once a request has been answered.
    void finish() {
        if (thread.joinable()) thread.join();
    }
    ~ServedListener() { finish(); }
};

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
    EXPECT_TRUE(std::regex_match(answer.header("date"),
                                 std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                            "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                            "2[0-9]{3} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT")))
        << answer.header("date");
    EXPECT_FALSE(answer.header("server").empty());
    EXPECT_EQ(answer.body, failure_page);
}

TEST(LoopbackListener, ABrowserGetsThePageBackWhateverEncodingItAccepts) {
    ServedListener served;
    const auto answer = send_to_loopback(served.port, testing::LoopbackRequest{.target = "/?x", .accept_encoding = true});
    served.finish();
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.body, failure_page);
}

TEST(LoopbackListener, AnswersAnyMethodAndRequestsTheHttpLibraryRefuses) {
    const struct {
        const char* method;
        const char* target;
    } cases[] = {
        {"POST", "/?a=1"},
        {"DELETE", "/x"},
        {"BREW", "/?a=1"},
        {"GET", "/?a?b"},
        {"GET", "/??"},
    };
    for (const auto& c : cases) {
        ServedListener served;
        const auto answer = send_to_loopback(served.port, testing::LoopbackRequest{.target = c.target, .method = c.method});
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
    const std::string request_second = "GET /second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string request_first = "GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(second.fd, request_second.data(), request_second.size(), 0),
              static_cast<ssize_t>(request_second.size()));
    ASSERT_EQ(::send(first.fd, request_first.data(), request_first.size(), 0),
              static_cast<ssize_t>(request_first.size()));

    const auto read_all = [](const Socket& socket) {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(socket.fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        return text;
    };
    const auto first_answer = read_all(first);
    const auto second_answer = read_all(second);
    served.finish();
    EXPECT_TRUE(first_answer.starts_with("HTTP/1.1 200 OK\r\n")) << first_answer;
    EXPECT_TRUE(first_answer.ends_with(failure_page));
    EXPECT_TRUE(second_answer.empty()) << second_answer;
    EXPECT_EQ(served.targets, std::vector<std::string>{"/first"});
}

}  // namespace
}  // namespace nimbra::signin
