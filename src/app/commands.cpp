#include "app/commands.hpp"

#include "bridge/window_commands.hpp"
#include "cards/reminder_card.hpp"
#include "signin/desktop_sign_in.hpp"
#include "update/tasks.hpp"

namespace nimbra::app {

bridge::CommandTable page_commands(const LogonServiceFactory& make_logon, std::shared_ptr<platform::TrayHost> tray) {
    using bridge::command;
    using bridge::read_first;
    using bridge::read_last;
    using bridge::read_switch;
    using bridge::RunsOn;
    // Row order is the order in which markers are looked for: keep it when
    // adding a row, pages rely on which of two markers wins.
    return {
        command("__nb_desktop_google", RunsOn::main_thread, signin::start_desktop_sign_in, read_first("did", "")),
        // Only queues the card: the one card worker builds it.
        command("__nb_notify", RunsOn::main_thread, cards::queue_reminder_card, read_last("title", "Nimbra"),
                read_last("body", "")),
        command("__nb_open_external", RunsOn::main_thread, bridge::open_external_link, read_first("url")),
        command("__nb_autostart", RunsOn::main_thread, launch_at_startup_command(make_logon), read_switch("on")),
        command("__nb_check_update", RunsOn::main_thread, update::check_for_update),
        command("__nb_do_update", RunsOn::main_thread, update::install_update),
        command("__nb_win_min", RunsOn::main_thread, bridge::minimise_main_window),
        command("__nb_win_max", RunsOn::main_thread, bridge::toggle_maximise),
        command("__nb_win_close", RunsOn::main_thread,
                [tray](const AppHandle& app) { bridge::close_main_window(app, tray.get()); }),
    };
}

}  // namespace nimbra::app
