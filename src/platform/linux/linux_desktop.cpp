// The Linux desktop integration: the single instance over a Unix socket,
// launch at log-on through the XDG autostart entry, the tray.
#include "platform/native_desktop.hpp"

#include "bridge/window_commands.hpp"
#include "desktop/desktop_parts.hpp"
#include "platform/linux/single_instance_service.hpp"
#include "platform/linux/tray_host.hpp"
#include "platform/linux/xdg_autostart.hpp"

namespace nimbra::platform {

void add_native_desktop(app::Program& program, const NimbraLaunch& launch) {
    // Put at the front so that it comes before the services already in the list. With a negative
    // descriptor adopt_instance_lock gives no lock, and the service then does nothing.
    program.services.insert(program.services.begin(),
                            linux_desktop::launched_instance_service(
                                [](const AppHandle& app, const linux_desktop::SecondStart&) {
                                    // What the second start sent is not used; it only brings up
                                    // the main window.
                                    bridge::show_main_window(app);
                                },
                                linux_desktop::adopt_instance_lock(launch.instance_lock_fd)));

    // Shared by the desktop parts and the launch-at-startup command, so both build the autostart
    // entry from the same product name and executable. If the executable cannot be found, the path
    // is empty.
    const desktop::LogonServiceFactory make_logon = [](const AppHandle& app) {
        auto executable = linux_desktop::running_executable();
        return std::make_shared<linux_desktop::XdgAutostart>(app.config().product_name,
                                                             executable ? *executable : std::filesystem::path());
    };
    program.desktop = desktop::desktop_parts(make_logon, std::make_shared<linux_desktop::LinuxTrayHost>());
    program.commands.set_launch_at_startup = desktop::launch_at_startup_command(make_logon);
}

}  // namespace nimbra::platform
