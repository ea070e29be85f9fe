#include "signin/loopback_listener.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "signin/callback_answer.hpp"
#include "signin/messages.hpp"
#include "signin/request_head.hpp"
#include "signin/sockets.hpp"

namespace nimbra::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int listen_backlog = 128;
// After the answer, how long the client may take to close its end: closing
// ours on unread input would reset the connection and could lose the page.
constexpr auto linger_time = std::chrono::seconds(1);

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

using sockets::PollEntry;
using sockets::Socket;

struct Connection {
    Socket socket;
    std::string received;
    Clock::time_point deadline;
};

// Sends all of `text` by `deadline`; the socket is non-blocking. A failure
// is the client's loss and changes nothing here.
void send_all(const Socket& socket, std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
        const auto sent = sockets::send_some(socket, text);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && sockets::last_error_is_transient()) {
            PollEntry wait{socket.get(), POLLOUT, 0};
            if (Clock::now() >= deadline || sockets::poll(std::span(&wait, 1), poll_timeout(deadline)) < 0) return;
            continue;
        }
        return;
    }
}

// Half-closes and reads what the client still sends until it closes too,
// or `deadline`.
void linger(const Socket& socket, Clock::time_point deadline) {
    sockets::shutdown_sending(socket);
    char buffer[4096];
    while (Clock::now() < deadline) {
        PollEntry wait{socket.get(), POLLIN, 0};
        if (sockets::poll(std::span(&wait, 1), poll_timeout(deadline)) <= 0) return;
        const auto got = sockets::receive(socket, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && !sockets::last_error_is_transient())) return;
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
    const auto got = sockets::receive(connection.socket, buffer, sizeof buffer);
    if (got <= 0) {
        const bool failed = got == 0 || !sockets::last_error_is_transient();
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
std::optional<Chosen> read_ready_connections(std::vector<Connection>& connections, std::span<const PollEntry> polled,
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
    std::erase_if(connections, [](const Connection& c) { return !c.socket.valid(); });
    return std::nullopt;
}

// Accepts waiting connections while there is room for them.
void accept_new_connections(const Socket& listening, std::vector<Connection>& connections,
                            const ListenerLimits& limits) {
    while (connections.size() < limits.max_connections) {
        auto accepted = sockets::accept_connection(listening);
        if (!accepted.valid()) return;
        connections.push_back({std::move(accepted), {}, Clock::now() + limits.read_deadline});
    }
}

}  // namespace

struct LoopbackListener::Sockets {
    Socket listening;
    // close() wakes serve_one's poll through it.
    sockets::WakeChannel wake;
    std::uint16_t port = 0;
};

LoopbackListener::LoopbackListener(std::unique_ptr<Sockets> sockets, const ListenerLimits& limits)
    : sockets_(std::move(sockets)), limits_(limits), end_of_life_(Clock::now() + limits.lifetime) {}

LoopbackListener::~LoopbackListener() = default;

Result<std::unique_ptr<LoopbackListener>> LoopbackListener::open(const ListenerLimits& limits) {
    auto sockets = std::make_unique<Sockets>();
    NIMBRA_TRY(sockets->listening, sockets::listen_on_loopback(listen_backlog, cannot_listen_message));
    NIMBRA_TRY(sockets->port, sockets::local_port(sockets->listening, cannot_read_address_message));
    NIMBRA_TRY(sockets->wake, sockets::open_wake_channel(cannot_listen_message));
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(sockets), limits));
}

std::uint16_t LoopbackListener::port() const { return sockets_->port; }

void LoopbackListener::close() { sockets::wake(sockets_->wake); }

bool LoopbackListener::serve_one(const std::function<std::string(const std::string& target)>& answer) {
    std::vector<Connection> connections;
    std::vector<PollEntry> polled;
    std::optional<Chosen> chosen;

    while (!chosen) {
        const auto now = Clock::now();
        if (now >= end_of_life_) break;
        auto wake_at = end_of_life_;
        for (const auto& connection : connections) wake_at = std::min(wake_at, connection.deadline);

        polled.clear();
        polled.push_back({sockets_->wake.watched.get(), POLLIN, 0});
        const bool accepting = connections.size() < limits_.max_connections;
        polled.push_back({accepting ? sockets_->listening.get() : sockets::invalid, POLLIN, 0});
        for (const auto& connection : connections) polled.push_back({connection.socket.get(), POLLIN, 0});
        const int ready = sockets::poll(polled, poll_timeout(wake_at));
        if (ready < 0 && !sockets::last_error_is_transient()) break;
        if (polled[0].revents != 0) break;

        chosen = read_ready_connections(connections, std::span(polled).subspan(2), limits_);
        if (accepting && !chosen && (polled[1].revents & POLLIN) != 0)
            accept_new_connections(sockets_->listening, connections, limits_);
    }

    // The port closes before the answer goes out: nobody else gets one.
    sockets_->listening.reset();
    connections.clear();
    if (!chosen) return false;
    const auto page = answer(chosen->target);
    const auto& socket = chosen->connection.socket;
    const auto send_deadline = Clock::now() + limits_.read_deadline;
    send_all(socket, http_answer(page), send_deadline);
    linger(socket, std::min(send_deadline, Clock::now() + linger_time));
    return true;
}

}  // namespace nimbra::signin
