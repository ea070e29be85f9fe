#include "app/commands.hpp"

#include "cards/reminder_card.hpp"
#include "signin/desktop_sign_in.hpp"
#include "update/tasks.hpp"

namespace nimbra::app {

bridge::BridgeCommands bridge_commands(const LogonServiceFactory& make_logon) {
    bridge::BridgeCommands commands;
    commands.show_reminder_card = cards::show_reminder_card;
    commands.start_desktop_sign_in = signin::start_desktop_sign_in;
    commands.check_for_update = update::check_for_update;
    commands.install_update = update::install_update;
    commands.set_launch_at_startup = launch_at_startup_command(make_logon);
    return commands;
}

}  // namespace nimbra::app
