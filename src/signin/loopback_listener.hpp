#pragma once
// A one-shot HTTP listener on the IPv4 loopback address: it answers the first
// well-formed request that reaches it and then closes its port. Any local
// process can connect, so nothing a connection does may hold it for long:
// connections are read side by side, each within its own deadline, and the
// listener itself lives for a bounded time.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace nimbra::signin {

struct ListenerLimits {
    // From its accept, a connection has this long to send its request head.
    std::chrono::milliseconds read_deadline = std::chrono::seconds(10);
    // From open(), the listener waits this long for a request at most.
    std::chrono::milliseconds lifetime = std::chrono::minutes(10);
    // A sign-in token may be long; a target beyond this is not read.
    std::size_t max_target = std::size_t{64} * 1024;
    std::size_t max_header_lines = std::size_t{64} * 1024;
    // Connections read at once; more wait in the backlog.
    std::size_t max_connections = 64;
};

class LoopbackListener {
public:
    // Listens on 127.0.0.1 at a port the system picks, with a backlog of 128
    // and no socket options (so no other socket can share the port; Windows
    // needs SO_EXCLUSIVEADDRUSE for that). The error text says why it could
    // not.
    [[nodiscard]] static Result<std::unique_ptr<LoopbackListener>> open(const ListenerLimits& limits = {});

    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    [[nodiscard]] std::uint16_t port() const;

    // Blocks until the first well-formed request arrives, whatever its
    // method or path, and answers it with status 200 and the HTML page that
    // `answer` makes from the raw request target; a request whose target is
    // over the limit gets the page made for an empty target. A connection
    // that closes, sends something that is no HTTP/1.x request or misses its
    // read deadline is closed unanswered, and the wait goes on. The port
    // closes as the chosen request comes in, so nothing after it is served.
    // True once the answer has been sent (or failed to send); false when the
    // lifetime ran out, close() was called, or the listener failed. Call at
    // most once, on one thread; `answer` runs on that thread.
    [[nodiscard]] bool serve_one(const std::function<std::string(const std::string& target)>& answer);

    // From any thread: ends serve_one (now or as soon as it starts) without
    // answering anything, and so closes the port.
    void close();

private:
    struct Sockets;
    LoopbackListener(std::unique_ptr<Sockets> sockets, const ListenerLimits& limits);

    std::unique_ptr<Sockets> sockets_;
    ListenerLimits limits_;
    std::chrono::steady_clock::time_point end_of_life_;
};

}  // namespace nimbra::signin
