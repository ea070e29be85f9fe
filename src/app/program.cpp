/*
 * Carries the program from its first step to its exit status. The configuration is built first,
 * then the shell, and both go into the handle that the services and run hooks copy. A failure on
 * the way there returns early with a line on standard error; set-up runs inside a hook, so its
 * failure is handled there.
 */
#include "app/program.hpp"

#include <future>
#include <iostream>
#include <optional>

#include "app/commands.hpp"
#include "app/messages.hpp"
#include "app/setup.hpp"
#include "bridge/window_commands.hpp"
#include "update/updater_settings.hpp"

namespace nimbra::app {
namespace {

// 8 x 1024 x 1024 = 8,388,608 bytes; no_large_stack_message spells out 8MiB, so change the two
// together.
constexpr std::size_t config_thread_stack = std::size_t{8} * 1024 * 1024;

// Building the configuration needs more stack than the main thread's default.
std::shared_ptr<const core::Config> build_config_with_large_stack(platform::Process& process) {
    std::optional<core::Config> config;
    bool failed = false;
    // The callable fills this function's locals by reference, so they may be read only once it has
    // ended. A throw becomes a flag, and the caller gets nullptr.
    auto ran = process.run_with_stack(config_thread_stack, [&] {
        try {
            config = core::build_config();
        } catch (...) {
            failed = true;
        }
    });
    if (!ran) {
        std::cerr << diagnostic_prefix << no_large_stack_message << '\n';
        return nullptr;
    }
    if (failed || !config) {
        std::cerr << diagnostic_prefix << configuration_failed_message << '\n';
        return nullptr;
    }
    return std::make_shared<const core::Config>(std::move(*config));
}

int stop_with(const Error& error) {
    std::cerr << diagnostic_prefix << running_failed_prefix << error.describe() << '\n';
    return 1;
}

}  // namespace

Result<void> start_updater_service(const AppHandle& app) {
    // The parsed settings are dropped: this step only lets a bad section stop the start.
    NIMBRA_TRY_VOID(update::parse_updater_settings(app.config().updater_section));
    return {};
}

void start_single_instance_service(const AppHandle& app, platform::SingleInstanceGuard& guard) {
    (void)guard.serve([app](const platform::SecondStart&) {
        // Shared by the handler and the queued task; the handler waits below until the task has
        // shown the window.
        auto done = std::make_shared<std::promise<void>>();
        auto shown = done->get_future();
        app.shell().run_on_main_thread([app, done] {
            bridge::show_main_window(app);
            done->set_value();
        });
        shown.wait();
    });
}

int run_program(const Platform& platform) {
    // First, while the process has one thread: the value replaces any
    // inherited one.
    platform.process->set_environment(webview_arguments_variable, webview_arguments);

    const auto config = build_config_with_large_stack(*platform.process);
    if (!config) return configuration_failed_status;
    auto shell = platform.make_shell();
    if (!shell) return stop_with(shell.error());
    const AppHandle app(*shell, config, platform.process);

    if (platform.instance) start_single_instance_service(app, *platform.instance);
    if (auto started = start_updater_service(app); !started) return stop_with(started.error());

    const auto desktop = desktop_parts(platform.make_logon, platform.tray);
    const auto commands = page_commands(platform.make_logon, platform.tray);
    platform::RunHooks hooks;
    hooks.setup = [app, desktop, commands]() {
        if (auto set_up = run_setup(app, desktop, commands); !set_up) stop_after_failed_setup(app, set_up.error());
    };
    // The hook holds its own share of the tray, which keeps the raw pointer valid during each
    // call; without a tray it is null.
    hooks.close_requested = [app, tray = platform.tray](const std::string& label) {
        return close_to_hide(app, label, tray.get());
    };
    auto ran = app.shell().run(std::move(hooks));
    if (!ran) return stop_with(ran.error());
    return *ran;
}

}  // namespace nimbra::app
