// The nimbra executable: the program with this platform's window shell.

#include "app/program.hpp"
#include "platform/native_shell.hpp"

int main() {
    using namespace nimbra;
    app::Program program;
    program.make_shell = []() -> Result<std::shared_ptr<platform::Shell>> {
        return platform::make_native_shell(app::Config{}.identifier);
    };
    program.services = {app::updater_service()};
    return app::run_program(program);
}
