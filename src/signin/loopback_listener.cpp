#include "signin/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "signin/callback_answer.hpp"
#include "signin/messages.hpp"
#include "signin/request_head.hpp"

namespace nimbra::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int listen_backlog = 128;
// After the answer, how long the client may take to close its end: closing
// ours on unread input would reset the connection and could lose the page.
constexpr auto linger_time = std::chrono::seconds(1);

std::string errno_text(const char* otherwise) {
    const int error = errno;
    return error != 0 ? std::generic_category().message(error) : otherwise;
}

// The Date header's IMF-fixdate, spelled out by hand: strftime's names follow
// the locale, which the GUI toolkit sets from the user's.
std::string http_date_now() {
    static constexpr const char* day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", day_names[weekday(day).c_encoding()],
                  static_cast<unsigned>(date.day()), month_names[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

std::string http_answer(const std::string& page) {
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type: ";
    text.append(page_content_type)
        .append("\r\nContent-Length: ")
        .append(std::to_string(page.size()))
        .append("\r\nDate: ")
        .append(http_date_now())
        .append("\r\nServer: Nimbra\r\nConnection: close\r\n\r\n")
        .append(page);
    return text;
}

// Milliseconds for poll() until `until`, rounded up, at least 0.
int poll_timeout(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Owns one descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    [[nodiscard]] int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct Connection {
    Descriptor socket;
    std::string received;
    Clock::time_point deadline;
};

// Sends all of `text` by `deadline`; the socket is non-blocking. A failure
// is the client's loss and changes nothing here.
void send_all(int fd, std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
        const auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd, POLLOUT, 0};
            if (Clock::now() >= deadline || ::poll(&wait, 1, poll_timeout(deadline)) < 0) return;
            continue;
        }
        return;
    }
}

// Half-closes and reads what the client still sends until it closes too,
// or `deadline`.
void linger(int fd, Clock::time_point deadline) {
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, poll_timeout(deadline)) <= 0) return;
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
}

// The connection whose request is answered, and that request's target.
struct Chosen {
    Connection connection;
    std::string target;
};

enum class ReadOutcome { waiting, drop, whole };

// Reads what has come in on `connection`. A request head that is whole, or
// whose target is over the limit, puts its target in `target`.
ReadOutcome read_connection(Connection& connection, const ListenerLimits& limits, std::string& target) {
    char buffer[16 * 1024];
    const auto got = ::recv(connection.socket.get(), buffer, sizeof buffer, 0);
    if (got <= 0) {
        const bool failed = got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK);
        return failed ? ReadOutcome::drop : ReadOutcome::waiting;
    }
    connection.received.append(buffer, static_cast<std::size_t>(got));
    const auto head = read_request_head(connection.received, limits.max_target, limits.max_header_lines);
    if (head.status == HeadStatus::complete || head.status == HeadStatus::too_long) {
        target = head.target;
        return ReadOutcome::whole;
    }
    return head.status == HeadStatus::malformed ? ReadOutcome::drop : ReadOutcome::waiting;
}

// Reads the connections that poll() marked in `polled` (one entry each, in
// order) and closes those that closed, failed, sent no HTTP request or
// missed their deadline. The first connection whose request is whole is the
// one answered: it is taken out and returned, and the rest are left as they
// are.
std::optional<Chosen> read_ready_connections(std::vector<Connection>& connections, std::span<const pollfd> polled,
                                             const ListenerLimits& limits) {
    const auto read_at = Clock::now();
    for (std::size_t i = 0; i < connections.size(); ++i) {
        auto& connection = connections[i];
        std::string target;
        auto outcome = ReadOutcome::waiting;
        if (read_at >= connection.deadline) {
            outcome = ReadOutcome::drop;
        } else if (polled[i].revents != 0) {
            outcome = read_connection(connection, limits, target);
        }
        if (outcome == ReadOutcome::whole) return Chosen{std::move(connection), std::move(target)};
        if (outcome == ReadOutcome::drop) connection.socket.reset();
    }
    std::erase_if(connections, [](const Connection& c) { return c.socket.get() < 0; });
    return std::nullopt;
}

// Accepts waiting connections while there is room for them.
void accept_new_connections(int listening, std::vector<Connection>& connections, const ListenerLimits& limits) {
    while (connections.size() < limits.max_connections) {
        Descriptor accepted(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (accepted.get() < 0) return;
        connections.push_back({std::move(accepted), {}, Clock::now() + limits.read_deadline});
    }
}

}  // namespace

struct LoopbackListener::Sockets {
    Descriptor listening;
    // close() writes to the one end, serve_one polls the other.
    Descriptor wake_read;
    Descriptor wake_write;
    std::uint16_t port = 0;
};

LoopbackListener::LoopbackListener(std::unique_ptr<Sockets> sockets, const ListenerLimits& limits)
    : sockets_(std::move(sockets)), limits_(limits), end_of_life_(Clock::now() + limits.lifetime) {}

LoopbackListener::~LoopbackListener() = default;

Result<std::unique_ptr<LoopbackListener>> LoopbackListener::open(const ListenerLimits& limits) {
    auto sockets = std::make_unique<Sockets>();
    errno = 0;
    sockets->listening = Descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sockets->listening.get() < 0) return fail(ErrorKind::io, errno_text(cannot_listen_message));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    errno = 0;
    if (::bind(sockets->listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sockets->listening.get(), listen_backlog) != 0)
        return fail(ErrorKind::io, errno_text(cannot_listen_message));
    socklen_t size = sizeof address;
    errno = 0;
    if (::getsockname(sockets->listening.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return fail(ErrorKind::io, errno_text(cannot_read_address_message));
    sockets->port = ntohs(address.sin_port);

    int wake[2];
    errno = 0;
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(ErrorKind::io, errno_text(cannot_listen_message));
    sockets->wake_read = Descriptor(wake[0]);
    sockets->wake_write = Descriptor(wake[1]);
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(sockets), limits));
}

std::uint16_t LoopbackListener::port() const { return sockets_->port; }

void LoopbackListener::close() {
    const char wake = 1;
    // A full pipe already holds a wake-up; nothing else can fail here.
    [[maybe_unused]] const auto written = ::write(sockets_->wake_write.get(), &wake, 1);
}

bool LoopbackListener::serve_one(const std::function<std::string(const std::string& target)>& answer) {
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    std::optional<Chosen> chosen;

    while (!chosen) {
        const auto now = Clock::now();
        if (now >= end_of_life_) break;
        auto wake_at = end_of_life_;
        for (const auto& connection : connections) wake_at = std::min(wake_at, connection.deadline);

        polled.clear();
        polled.push_back({sockets_->wake_read.get(), POLLIN, 0});
        const bool accepting = connections.size() < limits_.max_connections;
        polled.push_back({accepting ? sockets_->listening.get() : -1, POLLIN, 0});
        for (const auto& connection : connections) polled.push_back({connection.socket.get(), POLLIN, 0});
        const int ready = ::poll(polled.data(), polled.size(), poll_timeout(wake_at));
        if (ready < 0 && errno != EINTR) break;
        if (polled[0].revents != 0) break;

        chosen = read_ready_connections(connections, std::span(polled).subspan(2), limits_);
        if (accepting && !chosen && (polled[1].revents & POLLIN) != 0)
            accept_new_connections(sockets_->listening.get(), connections, limits_);
    }

    // The port closes before the answer goes out: nobody else gets one.
    sockets_->listening.reset();
    connections.clear();
    if (!chosen) return false;
    const auto page = answer(chosen->target);
    const int fd = chosen->connection.socket.get();
    const auto send_deadline = Clock::now() + limits_.read_deadline;
    send_all(fd, http_answer(page), send_deadline);
    linger(fd, std::min(send_deadline, Clock::now() + linger_time));
    return true;
}

}  // namespace nimbra::signin
