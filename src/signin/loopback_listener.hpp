#pragma once
// A one-shot HTTP listener on the IPv4 loopback address: it answers the first
// request that reaches it and then closes its port.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace nimbra::signin {

class LoopbackListener {
public:
    // Listens on 127.0.0.1 at a port the system picks, with a backlog of 128
    // and no socket options (so no other socket can share the port). The
    // error text says why it could not.
    [[nodiscard]] static Result<std::unique_ptr<LoopbackListener>> open();

    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    [[nodiscard]] std::uint16_t port() const;

    // Blocks, with no time limit, until the first request arrives, whatever
    // its method, path or form, and answers it with status 200 and the HTML
    // page that `answer` makes from the raw request target. The port closes
    // as that request comes in, so nothing after it is served. Returns once
    // the answer has been sent (or failed to send): true then, false when the
    // listener failed before any request. Call at most once, on one thread;
    // `answer` runs on one of the listener's own threads.
    [[nodiscard]] bool serve_one(const std::function<std::string(const std::string& target)>& answer);

private:
    struct Server;
    explicit LoopbackListener(std::unique_ptr<Server> server, std::uint16_t port);

    std::unique_ptr<Server> server_;
    std::uint16_t port_;
};

}  // namespace nimbra::signin
