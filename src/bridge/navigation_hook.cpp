#include "bridge/navigation_hook.hpp"

#include <array>
#include <string_view>

#include "bridge/query.hpp"
#include "bridge/window_commands.hpp"
#include "common/background_task.hpp"
#include "common/url.hpp"

namespace nimbra::bridge {
namespace {

enum class Command {
    desktop_google,
    notify,
    open_external,
    autostart,
    check_update,
    do_update,
    win_min,
    win_max,
    win_close,
};

struct MarkerRow {
    const char* marker;
    Command command;
};

constexpr std::array<MarkerRow, 9> marker_table{{
    {marker_desktop_google, Command::desktop_google},
    {marker_notify, Command::notify},
    {marker_open_external, Command::open_external},
    {marker_autostart, Command::autostart},
    {marker_check_update, Command::check_update},
    {marker_do_update, Command::do_update},
    {marker_win_min, Command::win_min},
    {marker_win_max, Command::win_max},
    {marker_win_close, Command::win_close},
}};

std::optional<Command> find_marker(std::string_view url) {
    for (const auto& row : marker_table)
        if (url.find(row.marker) != std::string_view::npos) return row.command;
    return std::nullopt;
}

// Only the service's own pages may ask for desktop actions. The page that
// starts the navigation is the one the main window shows now.
bool sender_is_service_page(const AppHandle& app) {
    const auto current = app.shell().current_url(main_window_label);
    if (!current) return false;
    return same_http_origin(*current, app.config().service_origin);
}

bool on_requested(const QueryPairs& pairs) {
    for (const auto& [key, value] : pairs)
        if (key == "on" && value == "1") return true;
    return false;
}

void run_command(const AppHandle& app, const BridgeCommands& commands, Command command,
                 const std::string& url) {
    switch (command) {
        case Command::desktop_google:
            if (commands.start_desktop_sign_in)
                commands.start_desktop_sign_in(app, first_value(decode_query(url), "did").value_or(""));
            return;
        case Command::notify: {
            if (!commands.show_reminder_card) return;
            const auto pairs = decode_query(url);
            (void)start_background_task([show = commands.show_reminder_card, app,
                                         title = last_value(pairs, "title").value_or("Nimbra"),
                                         body = last_value(pairs, "body").value_or("")] { show(app, title, body); });
            return;
        }
        case Command::open_external:
            if (const auto target = first_value(decode_query(url), "url")) open_external_link(app, *target);
            return;
        case Command::autostart:
            if (commands.set_launch_at_startup) commands.set_launch_at_startup(app, on_requested(decode_query(url)));
            return;
        case Command::check_update:
            if (commands.check_for_update) commands.check_for_update(app);
            return;
        case Command::do_update:
            if (commands.install_update) commands.install_update(app);
            return;
        case Command::win_min: minimise_main_window(app); return;
        case Command::win_max: toggle_maximise(app); return;
        case Command::win_close: hide_main_window(app); return;
    }
}

}  // namespace

bool main_navigation_hook(const AppHandle& app, const BridgeCommands& commands, const std::string& url) {
    const auto command = find_marker(url);
    if (!command) return true;
    if (sender_is_service_page(app)) run_command(app, commands, *command, url);
    return false;
}

platform::NavigationHook make_main_navigation_hook(AppHandle app, BridgeCommands commands) {
    return [app = std::move(app), commands = std::move(commands)](const std::string& url) {
        return main_navigation_hook(app, commands, url);
    };
}

}  // namespace nimbra::bridge
