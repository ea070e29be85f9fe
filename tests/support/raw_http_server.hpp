#pragma once
// A small HTTP server on the loopback address for the Windows tests, on
// Winsock: it answers each connection with the bytes the test's function
// gives for the request head, so that broken and stalling servers can be
// played as easily as good ones. One connection at a time.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbra::testing {

// Answers connections one after another until destroyed. `answer` gets the
// request head and returns the bytes to send back; `hold` keeps the
// connection open for that long after sending (a stalling server).
class RawServer {
public:
    using Answer = std::function<std::string(const std::string& head)>;

    explicit RawServer(Answer answer, std::chrono::milliseconds hold = std::chrono::milliseconds(0))
        : answer_(std::move(answer)), hold_(hold) {
        WSADATA data{};
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listening_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_, 16) != 0 ||
            ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "the test server cannot listen: " << ::WSAGetLastError();
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        stopping_ = true;
        ::closesocket(listening_);
        thread_.join();
        if (started_) ::WSACleanup();
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    [[nodiscard]] std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::vector<std::string> heads() {
        const std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    void serve() {
        while (!stopping_) {
            const SOCKET client = ::accept(listening_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                const std::lock_guard lock(mutex_);
                heads_.push_back(head);
            }
            const auto reply = answer_(head);
            for (std::size_t sent = 0; sent < reply.size();) {
                const int n = ::send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            if (hold_.count() > 0) std::this_thread::sleep_for(hold_);
            ::shutdown(client, SD_SEND);
            ::closesocket(client);
        }
    }

    Answer answer_;
    std::chrono::milliseconds hold_;
    bool started_ = false;
    SOCKET listening_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

}  // namespace nimbra::testing
