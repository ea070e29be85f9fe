// The program's set-up with the real Linux tray and XDG autostart entry but
// a recording window shell, for the tray's end-to-end tests:
//   tray_probe <roaming folder>
// Prints one line per shell request ("show main", "evaluate_script main",
// ...) and "tray ready" once set up; ends with the status of an exit request,
// after the shell's clean-up. Reads lines "navigate <url>" from its standard
// input and offers each to the main window's navigation hook.
#include <gtk/gtk.h>

#include <iostream>

#include "app/commands.hpp"
#include "app/desktop_parts.hpp"
#include "platform/linux/linux_process.hpp"
#include "platform/linux/tray_host.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/recording/recording_shell.hpp"

using namespace nimbra;

namespace {

struct Probe {
    std::shared_ptr<platform::RecordingShell> shell;
    std::size_t printed = 0;
};

gboolean report(gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    // This loop is the recording shell's main thread: it runs what the
    // program's other threads asked of the windows.
    (void)probe->shell->run_posted();
    const auto calls = probe->shell->calls();
    for (; probe->printed < calls.size(); ++probe->printed) std::cout << calls[probe->printed] << std::endl;
    if (const auto code = probe->shell->exit_code()) std::exit(*code);
    return G_SOURCE_CONTINUE;
}

gboolean read_command(GIOChannel* input, GIOCondition, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    gchar* line = nullptr;
    if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
    std::string command(line);
    g_free(line);
    if (!command.empty() && command.back() == '\n') command.pop_back();
    if (command.rfind("navigate ", 0) == 0) {
        const bool proceeds = probe->shell->navigate("main", command.substr(9));
        std::cout << (proceeds ? "navigation proceeds" : "navigation cancelled") << std::endl;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gtk_init(&argc, &argv);
    auto shell = std::make_shared<platform::RecordingShell>();
    shell->roaming_folder = argv[1];
    auto process = std::make_shared<platform::linux_desktop::LinuxProcess>();
    const AppHandle app(shell, std::make_shared<core::Config>(), process);

    // As the Linux program wires them; the single instance is not under test here.
    const app::LogonServiceFactory make_logon = [process](const AppHandle& handle) {
        return std::make_shared<platform::linux_desktop::XdgAutostart>(handle.config().product_name,
                                                                       process->executable_path().value_or(""));
    };
    const auto desktop = app::desktop_parts(make_logon, std::make_shared<platform::linux_desktop::LinuxTrayHost>());
    if (auto setup = app::run_setup(app, desktop, app::page_commands(make_logon)); !setup) {
        std::cerr << setup.error().message << std::endl;
        return 1;
    }
    shell->clear_calls();
    std::cout << "tray ready" << std::endl;
    Probe probe{shell};
    g_timeout_add(20, report, &probe);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN, read_command, &probe);
    gtk_main();
    return 0;
}
