// The Unix-socket side of the single instance: the running instance's
// endpoint and the second start's hand-over.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "common/background_task.hpp"
#include "platform/linux/single_instance.hpp"

namespace nimbra::platform::linux_desktop {
namespace fs = std::filesystem;

namespace {

// Limits each single recv and send on an accepted connection, so a peer that connects and stays
// silent cannot hold the endpoint's one thread for good.
constexpr int request_timeout_ms = 5000;
constexpr char handled = 1;

// Owns one descriptor and closes it when it goes; -1 stands for none. Declaring the move
// constructor rules out copies, so no two objects close the same number.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

Result<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    // The path needs room for its closing NUL: with Linux's 108-byte sun_path, 107 bytes still fit
    // and 108 are refused.
    if (text.size() >= sizeof(address.sun_path)) return fail(ErrorKind::invalid_input, "socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

void set_timeouts(int fd, int milliseconds) {
    // Splits the limit into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    const timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Asks the kernel who is at the other end instead of relying on anything the peer sends. Both
// sides use it, and a failed query counts as another user.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// A stream may deliver a frame in pieces, so this loops until all bytes are in. End of stream, a
// timeout or an error gives false; a size of 0 succeeds without reading.
bool read_exactly(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const auto got = recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE, which ends the
        // process by default.
        const auto sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void put_u32(std::string& out, std::uint32_t value) {
    // Highest byte first: 1542 is 0x0606 and goes out as 00 00 06 06.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

std::uint32_t get_u32(const char* in) {
    std::uint32_t value = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended and setting the bits above
    // it.
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(in[i]);
    return value;
}

// Reads one frame and answers it. Each early return leaves the peer without an answer, and the
// caller then closes the connection.
void serve_one(int fd, const std::function<void(SecondStart)>& handle) {
    if (!peer_is_this_user(fd)) return;
    set_timeouts(fd, request_timeout_ms);
    std::array<char, 8> header{};
    if (!read_exactly(fd, header.data(), header.size())) return;
    const auto kind = get_u32(header.data());
    const auto length = get_u32(header.data() + 4);
    // Checked before the buffer is made, so the peer's number cannot ask for more than
    // max_message_bytes of memory.
    if (length > max_message_bytes) return;
    std::string data(length, '\0');
    if (!read_exactly(fd, data.data(), data.size())) return;
    if (kind == second_start_kind) handle(read_second_start_message(data));
    (void)write_all(fd, std::string_view(&handled, 1));
}

}  // namespace

Result<void> listen_for_second_starts(const fs::path& socket_path, std::function<void(SecondStart)> handle) {
    const auto address = socket_address(socket_path);
    if (!address) return address.error();
    Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) return fail(ErrorKind::io, std::string("cannot create a socket: ") + std::strerror(errno));
    // Only the lock holder gets here, so a socket file left there is stale.
    unlink(socket_path.c_str());
    if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return fail(ErrorKind::io, "cannot bind " + socket_path.string() + ": " + std::strerror(errno));
    // Connections are refused until listen is called, so the mode is already 0600 when the first
    // one can succeed.
    if (chmod(socket_path.c_str(), 0600) != 0 || listen(listener.get(), 8) != 0)
        return fail(ErrorKind::io, "cannot listen on " + socket_path.string() + ": " + std::strerror(errno));

    // The loop outlives this function, so the lambda shares ownership of the listener and keeps it
    // open.
    auto endpoint = std::make_shared<Fd>(std::move(listener));
    const bool started = start_background_task([endpoint, handle = std::move(handle)] {
        while (true) {
            Fd connection(accept4(endpoint->get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0) {
                // An interrupted or aborted accept is retried at once; other errors, such as
                // having no free descriptors, may last, and the pause keeps the loop from
                // spinning.
                if (errno != EINTR && errno != ECONNABORTED)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            // Connections are served one at a time; while handle runs, later senders wait in the
            // listen queue.
            serve_one(connection.get(), handle);
        }
    });
    if (!started) return fail("cannot start the endpoint's thread");
    return {};
}

Result<HandOver> hand_over(const fs::path& socket_path, std::string_view message, int answer_timeout_ms) {
    const auto address = socket_address(socket_path);
    if (!address) return address.error();
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return fail(ErrorKind::io, std::string("cannot create a socket: ") + std::strerror(errno));
    // A missing socket file and a refused connection both end here. That is no error, since
    // check_instance tries again.
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return HandOver::no_endpoint;
    if (!peer_is_this_user(fd.get())) return HandOver::no_endpoint;

    std::string frame;
    put_u32(frame, second_start_kind);
    put_u32(frame, static_cast<std::uint32_t>(message.size()));
    frame += message;
    set_timeouts(fd.get(), answer_timeout_ms);
    // The peer does not handle an incomplete frame, so a retry after this cannot deliver the
    // message twice.
    if (!write_all(fd.get(), frame)) return HandOver::no_endpoint;
    // The running instance has the message now; a slow or missing answer
    // does not make this a second full instance.
    char answer = 0;
    (void)read_exactly(fd.get(), &answer, 1);
    return HandOver::handed_over;
}

}  // namespace nimbra::platform::linux_desktop
