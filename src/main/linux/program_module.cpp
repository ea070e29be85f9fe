// The Linux composition root: the program as the launcher loads it. The
// only code that names the Linux backends' types; it builds them and hands
// them to the portable program.

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/program.hpp"
#include "build_settings.hpp"
#include "desktop/window_icon.hpp"
#include "main/linux/launch.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/opener.hpp"
#include "platform/gtk/page_messages.hpp"
#include "platform/linux/display_backend.hpp"
#include "platform/linux/instance_guard.hpp"
#include "platform/linux/linux_process.hpp"
#include "platform/linux/tray_host.hpp"
#include "platform/linux/xdg_autostart.hpp"

extern "C" __attribute__((visibility("default"))) int nimbra_program_main(const NimbraLaunch* launch);

namespace {

// JavaScriptCore reads its options from the environment of each process.
constexpr const char* optimising_tiers_variable = "JSC_useDFGJIT";

// The shell's web-process extension, in its own folder beside this module
// (in a build folder and installed alike), so a tree moved as a whole keeps
// it.
std::filesystem::path web_extension_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&nimbra_program_main), &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    const auto module = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return {};
    return module.parent_path() / nimbra::platform::gtk::web_extension_folder;
}

// Without the extension no command address would ever run and nothing would
// drag, and the web process would only note it in passing: a start whose
// extension is missing or does not load stops, saying why. Loading it here
// costs a few pages, given back at once (the engine it links is the
// program's own); it runs nothing of it.
std::string web_extension_fault(const std::filesystem::path& folder) {
    using namespace nimbra::platform::gtk;
    if (folder.empty()) return std::string("cannot find the folder of ") + web_extension_file;
    const auto file = folder / web_extension_file;
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return dlerror();
    const bool has_entry = dlsym(module, web_extension_entry) != nullptr;
    dlclose(module);
    return has_entry ? "" : file.string() + " has no entry " + web_extension_entry;
}

}  // namespace

int nimbra_program_main(const NimbraLaunch* launch) {
    using namespace nimbra;
    using namespace nimbra::platform;
    const std::string identifier = build::identifier;
    const auto web_extensions = web_extension_folder();
    if (const auto fault = web_extension_fault(web_extensions); !fault.empty()) {
        std::fprintf(stderr, "nimbra: cannot load the program: %s\n", fault.c_str());
        return 1;
    }
    auto process = std::make_shared<linux_desktop::LinuxProcess>();
    switch (linux_desktop::display_backend_for({process->environment("DISPLAY").value_or(""),
                                                process->environment("WAYLAND_DISPLAY").value_or(""),
                                                process->environment("GDK_BACKEND").value_or("")})) {
        // Before GTK starts, and inherited by the web engine's processes,
        // which would otherwise open the Wayland display.
        // Not the user's browser, though: it may run on Wayland.
        case linux_desktop::DisplayBackend::x11_only:
            process->set_environment("GDK_BACKEND", "x11");
            gtk::keep_to_this_process("GDK_BACKEND");
            break;
        case linux_desktop::DisplayBackend::users_choice: break;
        case linux_desktop::DisplayBackend::no_x_display:
            std::fprintf(stderr, "nimbra: %s\n", linux_desktop::needs_x_display_message);
            return 1;
    }
    // Hidden all day with the page's timers ticking, the web process grew
    // about 0.3 MiB a minute while JavaScriptCore's optimising tiers (DFG,
    // and FTL above it) were on, and a third of that with the baseline JIT
    // alone, at no cost to the start (docs/benchmarks.md). Set before any
    // thread or web process starts; a value the user set wins; not the
    // user's browser's.
    if (!process->environment(optimising_tiers_variable)) {
        process->set_environment(optimising_tiers_variable, "false");
        gtk::keep_to_this_process(optimising_tiers_variable);
    }

    app::Platform parts;
    parts.process = process;
    parts.make_shell = [identifier, web_extensions]() -> Result<std::shared_ptr<Shell>> {
        return std::make_shared<gtk::GtkShell>(
            identifier, gtk::IconPixels{desktop::window_icon_size, desktop::window_icon_rgba()}, web_extensions);
    };
    parts.instance = std::make_shared<linux_desktop::LinuxInstanceGuard>(
        launch->instance_socket_path != nullptr ? launch->instance_socket_path : "",
        linux_desktop::adopt_instance_lock(launch->instance_lock_fd));
    parts.make_logon = [process](const AppHandle& app) {
        // Labelled as the installed desktop entry is: its comment, and its
        // icon by the application id.
        return std::make_shared<linux_desktop::XdgAutostart>(
            app.config().product_name, process->executable_path().value_or(""),
            linux_desktop::AutostartLabels{build::summary, app.config().identifier});
    };
    parts.tray = std::make_shared<linux_desktop::LinuxTrayHost>();
    return app::run_program(parts);
}

// The launcher looks the entry up by name; this keeps the two in step.
static_assert(std::is_same_v<decltype(&nimbra_program_main), NimbraProgramEntry>);
