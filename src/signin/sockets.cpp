#include "signin/sockets.hpp"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

namespace nimbra::signin::sockets {
namespace {

sockaddr_in loopback_any_port() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

#ifdef _WIN32
// Winsock must be started before the first socket call, once per process;
// it stays started until the process ends.
bool winsock_started() {
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

void clear_error() { ::WSASetLastError(0); }

// Non-inherited from the start: a child process started meanwhile (the
// browser) must not keep the port open.
Socket new_socket(int type, int protocol) {
    if (!winsock_started()) return Socket();
    Socket socket(::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    u_long non_blocking = 1;
    if (socket.valid() && ::ioctlsocket(socket.get(), FIONBIO, &non_blocking) != 0) socket.reset();
    return socket;
}
#else
void clear_error() { errno = 0; }

Socket new_socket(int type, int protocol) {
    return Socket(::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
}
#endif

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        reset();
        native_ = other.native_;
        other.native_ = invalid;
    }
    return *this;
}

void Socket::reset() {
    if (native_ == invalid) return;
#ifdef _WIN32
    ::closesocket(native_);
#else
    ::close(native_);
#endif
    native_ = invalid;
}

std::string last_error_text(const char* otherwise) {
#ifdef _WIN32
    const int error = ::WSAGetLastError();
    // Winsock's codes are Windows error codes, which system_category names.
    return error != 0 ? std::system_category().message(error) : otherwise;
#else
    const int error = errno;
    return error != 0 ? std::generic_category().message(error) : otherwise;
#endif
}

bool last_error_is_transient() {
#ifdef _WIN32
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
#else
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
#endif
}

Result<Socket> listen_on_loopback(int backlog, const char* otherwise) {
    clear_error();
    auto socket = new_socket(SOCK_STREAM, IPPROTO_TCP);
    if (!socket.valid()) return fail(ErrorKind::io, last_error_text(otherwise));
#ifdef _WIN32
    // Unlike POSIX, Windows lets a later socket of the same user bind a port
    // that is in use when it asks for SO_REUSEADDR; only this option keeps
    // the port ours alone, as a socket without options is on Linux.
    const BOOL exclusive = TRUE;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive) != 0)
        return fail(ErrorKind::io, last_error_text(otherwise));
#endif
    const auto address = loopback_any_port();
    clear_error();
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), backlog) != 0)
        return fail(ErrorKind::io, last_error_text(otherwise));
    return socket;
}

Result<std::uint16_t> local_port(const Socket& socket, const char* otherwise) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    clear_error();
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return fail(ErrorKind::io, last_error_text(otherwise));
    return ntohs(address.sin_port);
}

Socket accept_connection(const Socket& listening) {
#ifdef _WIN32
    Socket accepted(::accept(listening.get(), nullptr, nullptr));
    // An accepted socket takes the listening one's non-blocking mode, but
    // not always its inheritance flag: both are set again.
    u_long non_blocking = 1;
    if (accepted.valid() && (::ioctlsocket(accepted.get(), FIONBIO, &non_blocking) != 0 ||
                             !::SetHandleInformation(reinterpret_cast<HANDLE>(accepted.get()), HANDLE_FLAG_INHERIT, 0)))
        accepted.reset();
    return accepted;
#else
    return Socket(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
#endif
}

long receive(const Socket& socket, char* buffer, std::size_t size) {
#ifdef _WIN32
    return ::recv(socket.get(), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
#else
    return ::recv(socket.get(), buffer, size, 0);
#endif
}

long send_some(const Socket& socket, std::string_view text) {
#ifdef _WIN32
    return ::send(socket.get(), text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 1 << 30)), 0);
#else
    return ::send(socket.get(), text.data(), text.size(), MSG_NOSIGNAL);
#endif
}

void shutdown_sending(const Socket& socket) {
#ifdef _WIN32
    ::shutdown(socket.get(), SD_SEND);
#else
    ::shutdown(socket.get(), SHUT_WR);
#endif
}

int poll(std::span<PollEntry> entries, int timeout_ms) {
    // Only the valid entries go to the system: Winsock's poll does not
    // promise to skip an invalid one as POSIX poll skips a negative one.
    std::vector<PollEntry> valid;
    valid.reserve(entries.size());
    for (auto& entry : entries) {
        entry.revents = 0;
        if (entry.fd != invalid) valid.push_back(entry);
    }
#ifdef _WIN32
    const int ready = ::WSAPoll(valid.data(), static_cast<ULONG>(valid.size()), timeout_ms);
#else
    const int ready = ::poll(valid.data(), valid.size(), timeout_ms);
#endif
    if (ready <= 0) return ready;
    auto next = valid.begin();
    for (auto& entry : entries)
        if (entry.fd != invalid) entry.revents = (next++)->revents;
    return ready;
}

Result<WakeChannel> open_wake_channel(const char* otherwise) {
    WakeChannel channel;
    clear_error();
#ifdef _WIN32
    channel.watched = new_socket(SOCK_DGRAM, IPPROTO_UDP);
    if (!channel.watched.valid()) return fail(ErrorKind::io, last_error_text(otherwise));
    auto address = loopback_any_port();
    int size = sizeof address;
    if (::bind(channel.watched.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(channel.watched.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(channel.watched.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(ErrorKind::io, last_error_text(otherwise));
#else
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return fail(ErrorKind::io, last_error_text(otherwise));
    channel.watched = Socket(ends[0]);
    channel.writer = Socket(ends[1]);
#endif
    return channel;
}

void wake(const WakeChannel& channel) {
    const char byte = 1;
    // A full pipe or socket buffer already holds a wake-up; nothing else can
    // fail here.
#ifdef _WIN32
    [[maybe_unused]] const auto sent = ::send(channel.watched.get(), &byte, 1, 0);
#else
    [[maybe_unused]] const auto written = ::write(channel.writer.get(), &byte, 1);
#endif
}

}  // namespace nimbra::signin::sockets
