#include "signin/loopback_listener.hpp"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "signin/callback_answer.hpp"
#include "signin/messages.hpp"

namespace nimbra::signin {
namespace {

constexpr int listen_backlog = 128;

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

}  // namespace

// cpp-httplib binds with a backlog fixed when Debian built it (5); listen()
// on the listening socket again sets ours. The socket is only reachable from
// a derived class.
struct LoopbackListener::Server : httplib::Server {
    bool set_backlog(int backlog) { return ::listen(svr_sock_.load(), backlog) == 0; }
};

LoopbackListener::LoopbackListener(std::unique_ptr<Server> server, std::uint16_t port)
    : server_(std::move(server)), port_(port) {}

LoopbackListener::~LoopbackListener() = default;

Result<std::unique_ptr<LoopbackListener>> LoopbackListener::open() {
    auto server = std::make_unique<Server>();
    server->set_address_family(AF_INET);
    // The library's default asks for SO_REUSEPORT, which would let another
    // socket of this user bind the same port and take the callback.
    server->set_socket_options([](socket_t) {});
    // One request per connection, and connections handled one at a time in
    // arrival order: what comes after the first request finds the port
    // closed and is dropped unanswered.
    server->set_keep_alive_max_count(1);
    server->new_task_queue = [] { return new httplib::ThreadPool(1); };

    errno = 0;
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port < 0) return fail(ErrorKind::io, errno_text(cannot_listen_message));
    errno = 0;
    if (!server->set_backlog(listen_backlog)) return fail(ErrorKind::io, errno_text(cannot_set_backlog_message));
    const auto local_port = static_cast<std::uint16_t>(port);
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(server), local_port));
}

std::uint16_t LoopbackListener::port() const { return port_; }

bool LoopbackListener::serve_one(const std::function<std::string(const std::string& target)>& answer) {
    bool answered = false;
    const auto handle = [&](const httplib::Request& request, httplib::Response& response) {
        server_->stop();
        response.status = 200;
        response.set_header("Date", http_date_now());
        response.set_header("Server", "Nimbra");
        response.set_content(answer(request.target), page_content_type);
        answered = true;
        return httplib::Server::HandlerResponse::Handled;
    };
    // Every request goes to `handle`, before any routing. Requests the library
    // itself refuses (a second "?" in the target, an unknown method, an
    // over-long line) reach it through the error handler, still as the first
    // request: the target is whatever the library could read of it.
    server_->set_pre_routing_handler(handle);
    server_->set_error_handler(httplib::Server::HandlerWithResponse(handle));
    // Returns after stop(), once the connection threads have finished, so the
    // answer is out by then.
    (void)server_->listen_after_bind();
    return answered;
}

}  // namespace nimbra::signin
