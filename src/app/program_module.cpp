// The program as the launcher loads it: this platform's window shell and
// desktop integration with the commands of every subsystem.

#include "app/program.hpp"
#include "cards/reminder_card.hpp"
#include "platform/launch.hpp"
#include "platform/native_desktop.hpp"
#include "platform/native_shell.hpp"
#include "signin/desktop_sign_in.hpp"
#include "update/tasks.hpp"

extern "C" __attribute__((visibility("default"))) int nimbra_program_main(const NimbraLaunch* launch) {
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
    platform::add_native_desktop(program, *launch);
    return app::run_program(program);
}

// The launcher looks the entry up by name; this keeps the two in step.
static_assert(std::is_same_v<decltype(&nimbra_program_main), NimbraProgramEntry>);
