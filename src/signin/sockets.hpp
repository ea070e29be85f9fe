#pragma once
// The few socket calls the loopback listener makes, under one name on POSIX
// and on Winsock: the two differ in the handle type, how a socket is closed,
// how its error is read, poll's name, and Winsock's need to be started once
// per process. A wake-up channel stands in for the self-pipe, which Windows'
// poll cannot watch.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include "common/result.hpp"

namespace nimbra::signin::sockets {

#ifdef _WIN32
using Native = SOCKET;
inline constexpr Native invalid = INVALID_SOCKET;
using PollEntry = WSAPOLLFD;
#else
using Native = int;
inline constexpr Native invalid = -1;
using PollEntry = pollfd;
#endif

// Owns one socket (or, on POSIX, one pipe end).
class Socket {
public:
    explicit Socket(Native native = invalid) : native_(native) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : native_(other.native_) { other.native_ = invalid; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    [[nodiscard]] Native get() const { return native_; }
    [[nodiscard]] bool valid() const { return native_ != invalid; }
    void reset();

private:
    Native native_;
};

// The last socket call's failure as text, or `otherwise` when the system
// gave no reason.
[[nodiscard]] std::string last_error_text(const char* otherwise);

// Whether the last failed call only would have blocked or was interrupted:
// worth trying again.
[[nodiscard]] bool last_error_is_transient();

// A non-blocking, non-inherited TCP socket listening on 127.0.0.1 at a port
// the system picks, which no other socket can share: no socket options on
// POSIX, SO_EXCLUSIVEADDRUSE on Windows.
[[nodiscard]] Result<Socket> listen_on_loopback(int backlog, const char* otherwise);

[[nodiscard]] Result<std::uint16_t> local_port(const Socket& socket, const char* otherwise);

// A waiting connection, non-blocking and not inherited; an invalid socket
// when none waits or it failed.
[[nodiscard]] Socket accept_connection(const Socket& listening);

// recv and send, with the sizes and flags each system wants (no SIGPIPE).
[[nodiscard]] long receive(const Socket& socket, char* buffer, std::size_t size);
[[nodiscard]] long send_some(const Socket& socket, std::string_view text);
void shutdown_sending(const Socket& socket);

// poll() over `entries`; entries whose socket is invalid are skipped.
// Waits at most `timeout_ms`. Negative on failure.
int poll(std::span<PollEntry> entries, int timeout_ms);

// A channel whose read end poll() can watch, written from any thread to
// wake the poller: a pipe on POSIX, and on Windows a UDP socket on the
// loopback address connected to itself, so that only its own datagrams
// reach it.
struct WakeChannel {
    Socket watched;
    Socket writer;  // the pipe's other end; unused on Windows
};
[[nodiscard]] Result<WakeChannel> open_wake_channel(const char* otherwise);
void wake(const WakeChannel& channel);

}  // namespace nimbra::signin::sockets
