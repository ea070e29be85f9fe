// The nimbra executable: the program with this platform's window shell and
// the commands of the subsystems built so far.

#include "app/program.hpp"
#include "cards/reminder_card.hpp"
#include "platform/native_desktop.hpp"
#include "platform/native_shell.hpp"
#include "signin/desktop_sign_in.hpp"
#include "update/tasks.hpp"

int main() {
    using namespace nimbra;
    app::Program program;
    program.make_shell = []() -> Result<std::shared_ptr<platform::Shell>> {
        return platform::make_native_shell(app::Config{}.identifier);
    };
    program.services = {app::updater_service()};
    program.commands.show_reminder_card = cards::show_reminder_card;
    program.commands.start_desktop_sign_in = signin::start_desktop_sign_in;
    program.commands.check_for_update = update::check_for_update;
    program.commands.install_update = update::install_update;
    platform::add_native_desktop(program);
    return app::run_program(program);
}
