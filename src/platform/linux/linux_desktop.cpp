#include "platform/linux/linux_desktop.hpp"

#include "bridge/window_commands.hpp"
#include "desktop/desktop_parts.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/tray_host.hpp"
#include "platform/linux/xdg_autostart.hpp"

namespace nimbra::platform::linux_desktop {

void add_linux_desktop(app::Program& program) {
    // First: a second start must hand over before anything else starts.
    program.services.insert(program.services.begin(),
                            single_instance_service([](const AppHandle& app, const SecondStart&) {
                                bridge::show_main_window(app);
                            }));

    const desktop::LogonServiceFactory make_logon = [](const AppHandle& app) {
        auto executable = running_executable();
        return std::make_shared<XdgAutostart>(app.config().product_name,
                                              executable ? *executable : std::filesystem::path());
    };
    program.desktop = desktop::desktop_parts(make_logon, std::make_shared<LinuxTrayHost>());
    program.commands.set_launch_at_startup = desktop::launch_at_startup_command(make_logon);
}

}  // namespace nimbra::platform::linux_desktop
