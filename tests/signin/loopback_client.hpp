/*
 * Tests reach a listener here at two levels. send_to_loopback performs a whole HTTP exchange and
 * returns transport result, status, headers and body together, while Socket with connect_to,
 * send_text and read_until_closed lets a test stop halfway or send malformed bytes. The socket
 * search reads the process's own descriptor table, so it finds only listeners living in the test
 * process itself.
 */
#pragma once
// A real HTTP client (libcurl) for the loopback listener, sending request
// targets exactly as written; raw sockets for clients that misbehave; and a
// look at which loopback ports this process listens on.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nimbra::testing {

struct HttpAnswer {
    // Check this first: when no response arrived, status stays 0 and the other fields may be
    // empty.
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::vector<std::string> header_lines;  // without the line ends

    // The value of the first header with this (lower-case) name, or "".
    [[nodiscard]] std::string header(const std::string& name) const {
        for (const auto& line : header_lines) {
            const auto colon = line.find(':');
            // libcurl also delivers the status line and the blank line ending the head; neither
            // holds a colon here, so both are skipped.
            if (colon == std::string::npos) continue;
            std::string key = line.substr(0, colon);
            // The cast to unsigned char matters because std::tolower is undefined for negative
            // values.
            for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key != name) continue;
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            return value;
        }
        // A missing header therefore looks the same as one with an empty value.
        return {};
    }
};

struct LoopbackRequest {
    std::string target = "/";
    std::string method = "GET";
    // As a browser sends it: the client then decodes a compressed body.
    bool accept_encoding = false;
};

inline HttpAnswer send_to_loopback(std::uint16_t port, const LoopbackRequest& request) {
    struct CurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    HttpAnswer answer;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // The URL only chooses host and port. Passing the target separately keeps libcurl from
    // normalising it, so a second "?" or a "#" reaches the listener.
    curl_easy_setopt(curl.get(), CURLOPT_REQUEST_TARGET, request.target.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The "*" turns proxies off for every host, so proxy settings in the environment can't divert
    // the request.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // A listener that never answers ends the call with a timeout code instead of hanging the test.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    if (request.accept_encoding) curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. Returning any other count than the one received would make libcurl
    // abort the transfer.
    const auto write_body = +[](char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    };
    const auto write_header = +[](char* data, std::size_t size, std::size_t count, void* out) {
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        static_cast<std::vector<std::string>*>(out)->push_back(line);
        return size * count;
    };
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, write_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.header_lines);
    answer.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

inline HttpAnswer send_to_loopback(std::uint16_t port, std::string target) {
    return send_to_loopback(port, LoopbackRequest{.target = std::move(target)});
}

// A TCP socket that closes itself.
struct Socket {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    Socket() = default;
    // A copy would close the same descriptor twice, perhaps after the number had been reused for
    // something else.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

inline sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The kernel completes the handshake from the backlog, so true doesn't mean that the listener has
// accepted the connection yet.
inline bool connect_to(const Socket& socket, std::uint16_t port) {
    const auto address = loopback_address(port);
    return ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

inline bool send_text(const Socket& socket, const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
    // kill the test process. A partial send counts as failure.
    return ::send(socket.fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Everything the peer sends until it closes the connection.
inline std::string read_until_closed(const Socket& socket) {
    std::string text;
    char buffer[4096];
    // recv gives 0 on an orderly close and -1 on an error such as a reset; both end the loop and
    // keep what came before. The call blocks while the peer stays open and silent.
    ssize_t got = 0;
    while ((got = ::recv(socket.fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The listening sockets of this process on 127.0.0.1, by descriptor and port,
// found among its open descriptors.
struct ListeningSocket {
    int fd = -1;
    std::uint16_t port = 0;
};

inline std::vector<ListeningSocket> listening_loopback_sockets() {
    std::vector<ListeningSocket> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        int listening = 0;
        socklen_t size = sizeof listening;
        // Files, pipes and the descriptor of this directory scan fail the call, and connected
        // sockets report 0, so only listening sockets get past.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
        sockaddr_in address{};
        socklen_t address_size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) != 0) continue;
        // The family is checked first, since a socket of another family would lay out these bytes
        // differently.
        if (address.sin_family == AF_INET && ntohl(address.sin_addr.s_addr) == INADDR_LOOPBACK)
            found.push_back({fd, ntohs(address.sin_port)});
    }
    return found;
}

// This process's listening socket on 127.0.0.1:port; -1 when there is none.
inline int find_listening_socket(std::uint16_t port) {
    // The descriptor still belongs to the listener: callers may inspect it but must not close it.
    for (const auto& socket : listening_loopback_sockets())
        if (socket.port == port) return socket.fd;
    return -1;
}

}  // namespace nimbra::testing
