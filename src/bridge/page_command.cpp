#include "bridge/page_command.hpp"

#include <string_view>

#include "bridge/query.hpp"
#include "common/background_task.hpp"
#include "common/url.hpp"

namespace nimbra::bridge {
namespace {

const CommandRow* find_marker(const CommandTable& commands, std::string_view url) {
    for (const auto& row : commands)
        if (url.find(row.marker) != std::string_view::npos) return &row;
    return nullptr;
}

// Only the service's own pages may ask for desktop actions, and only for
// addresses of the service. The sender is checked as the page reported it
// and as the window shows it now: a page that has just been replaced by
// another origin's asks for nothing.
bool service_page_asks_service(const AppHandle& app, const std::string& sender_url, const std::string& url) {
    const auto& service = app.config().service_origin;
    if (!same_http_origin(url, service) || !same_http_origin(sender_url, service)) return false;
    const auto current = app.shell().current_url(main_window_label);
    return current && same_http_origin(*current, service);
}

void run_command(const AppHandle& app, const CommandRow& row, const std::string& url) {
    if (!row.handler) return;
    auto arguments = read_arguments(row.parameters, decode_query(url));
    if (!arguments) return;
    switch (row.runs_on) {
        case RunsOn::main_thread: row.handler(app, std::move(*arguments)); return;
        case RunsOn::background_task:
            (void)start_background_task(
                [handler = row.handler, app, arguments = std::move(*arguments)]() mutable {
                    handler(app, std::move(arguments));
                });
            return;
    }
}

}  // namespace

void run_page_command(const AppHandle& app, const CommandTable& commands, const std::string& sender_url,
                      const std::string& url) {
    const auto* row = find_marker(commands, url);
    if (row != nullptr && service_page_asks_service(app, sender_url, url)) run_command(app, *row, url);
}

platform::PageCommand make_page_command(AppHandle app, CommandTable commands) {
    return [app = std::move(app), commands = std::move(commands)](const std::string& sender_url,
                                                                   const std::string& url) {
        run_page_command(app, commands, sender_url, url);
    };
}

std::vector<std::string> command_markers(const CommandTable& commands) {
    std::vector<std::string> markers;
    markers.reserve(commands.size());
    for (const auto& row : commands) markers.push_back(row.marker);
    return markers;
}

}  // namespace nimbra::bridge
