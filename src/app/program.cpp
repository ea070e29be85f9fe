#include "app/program.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "update/updater_settings.hpp"

namespace nimbra::app {
namespace {

constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;

struct ConfigThreadResult {
    std::optional<Config> config;
    bool failed = false;
};

void* build_config_on_thread(void* out) {
    auto* result = static_cast<ConfigThreadResult*>(out);
    try {
        result->config = build_config();
    } catch (...) {
        result->failed = true;
    }
    return nullptr;
}

// Building the configuration needs more stack than the main thread's default.
std::shared_ptr<const Config> build_config_with_large_stack() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, config_thread_stack);
    ConfigThreadResult result;
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, build_config_on_thread, &result);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (result.failed || !result.config) {
        std::fputs("Nimbra: building the generated configuration failed\n", stderr);
        std::exit(101);
    }
    return std::make_shared<const Config>(std::move(*result.config));
}

int stop_with(const std::string& message) {
    std::cerr << message << '\n';
    return 1;
}

}  // namespace

Service updater_service() {
    return [](const AppHandle& app) -> Result<void> {
        auto settings = update::parse_updater_settings(app.config().updater_section);
        if (!settings) return settings.error();
        return {};
    };
}

int run_program(const Program& program) {
    // First, while the process has one thread: the value replaces any
    // inherited one.
    setenv(webview_arguments_variable, webview_arguments, 1);

    const auto config = build_config_with_large_stack();
    auto shell = program.make_shell();
    if (!shell) return stop_with("error while running Nimbra: " + shell.error().message);
    const AppHandle app(*shell, config);

    for (const auto& service : program.services) {
        if (auto started = service(app); !started)
            return stop_with("error while running Nimbra: " + started.error().message);
    }

    platform::RunHooks hooks;
    hooks.setup = [app, &program]() { return run_setup(app, program.desktop, program.commands); };
    hooks.close_requested = [app](const std::string& label) { return close_to_hide(app, label); };
    if (auto ran = app.shell().run(std::move(hooks)); !ran)
        return stop_with("error while running Nimbra: " + ran.error().message);
    return 0;
}

}  // namespace nimbra::app
