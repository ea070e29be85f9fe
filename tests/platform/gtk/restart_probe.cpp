// A program that restarts into another through the GTK shell, for the
// tests (restart_test.cpp):
//   restart_probe <identifier> <launcher>
// It takes the single-instance lock of <identifier>, opens a window, adds an
// exit clean-up (as the tray icon does) and then, from a background thread
// as an update task does, asks the shell to restart into <launcher>. It
// prints, one line each: "pid <pid>", "window <X id>" once the window is
// mapped, "cleanup ran" when the clean-up runs, "leaky <descriptor>" for a
// descriptor it opens without close-on-exec, and after a restart that
// returned "restart failed|<message>". When the restart failed with its
// window still there it ends with status 5; otherwise with the status its
// loop ended with. Before the shell starts it sets two variables, as the
// program sets GDK_BACKEND: NIMBRA_PROBE_OWN, kept to this process, and
// NIMBRA_PROBE_SHARED, which is not.
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/opener.hpp"
#include "platform/linux/instance_guard.hpp"

using namespace nimbra;
using namespace nimbra::platform;

namespace {

std::atomic<unsigned long> mapped_window{0};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The X window of the window's toplevel, once GTK has mapped it.
unsigned long mapped_window_id() {
    GList* toplevels = gtk_window_list_toplevels();
    unsigned long id = 0;
    for (GList* item = toplevels; item != nullptr && id == 0; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (window != nullptr && gtk_widget_get_mapped(widget) && GDK_IS_X11_WINDOW(window))
            id = gdk_x11_window_get_xid(window);
    }
    g_list_free(toplevels);
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string launcher = argv[2];
    auto check = linux_desktop::check_instance(argv[1]);
    if (!check || check->handed_over) {
        say("no instance");
        return 4;
    }
    linux_desktop::LinuxInstanceGuard guard(check->socket_path, std::move(check->lock));
    (void)guard.serve([](const SecondStart&) {});

    // As the engine's allocator and GLib do: a descriptor without close-on-exec.
    say("leaky " + std::to_string(open("/dev/null", O_RDONLY)));

    setenv("NIMBRA_PROBE_OWN", "set by the probe", 1);
    gtk::keep_to_this_process("NIMBRA_PROBE_OWN");
    setenv("NIMBRA_PROBE_SHARED", "set by the probe", 1);

    gtk::GtkShell shell("net.brightmoor.task.restart-probe");
    std::thread restarter;
    RunHooks hooks;
    hooks.setup = [&] {
        say("pid " + std::to_string(getpid()));
        shell.add_exit_cleanup([] { say("cleanup ran"); });
        WindowSpec window;
        window.label = "main";
        window.url = "about:blank";
        window.inner_size = {320, 240};
        if (!shell.create_window(window)) {
            say("no window");
            (void)shell.request_exit(6);
            return;
        }
        restarter = std::thread([&] {
            while (mapped_window == 0) {
                shell.run_on_main_thread([] { mapped_window = mapped_window_id(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            say("window " + std::to_string(mapped_window.load()));
            auto restarted = shell.restart_into(launcher);
            // Only a restart that failed comes back.
            say("restart failed|" + (restarted ? std::string("it said it succeeded") : restarted.error().message));
            // A program that went on as it was ends here; one whose shell
            // tore it down and stopped its loop is left to end by itself.
            shell.run_on_main_thread([&shell] {
                if (shell.has_window("main")) (void)shell.request_exit(5);
            });
        });
    };
    auto status = shell.run(std::move(hooks));
    if (restarter.joinable()) restarter.join();
    return status ? *status : 7;
}
