#include "main/windows/composition.hpp"

#include <objbase.h>

#include <cstdio>

#include "app/program.hpp"
#include "build_settings.hpp"
#include "main/windows/diagnostics.hpp"
#include "platform/win32/instance_guard.hpp"
#include "platform/win32/registry_logon.hpp"
#include "platform/win32/shell/win32_shell.hpp"
#include "platform/win32/single_instance.hpp"
#include "platform/win32/tray/win32_tray_host.hpp"
#include "platform/win32/win32_process.hpp"

namespace nimbra::main_windows {

int run_nimbra(const EngineMaker& make_engine) {
    using namespace nimbra::platform;
    auto process = std::make_shared<win32::Win32Process>();
    // The very first thing, while the process has one thread: the program
    // sets it again as its start-up begins, to the same value.
    process->set_environment(app::webview_arguments_variable, app::webview_arguments);

    // Only the start that holds the instance mutex may run; a later one
    // hands over and ends before anything else happens.
    auto check = win32::check_instance(build::identifier);
    switch (check.outcome) {
        // Another start is the running instance, whether it took this
        // start's message or cannot yet: it shows its window, this one ends.
        case win32::InstanceCheck::Outcome::handed_over:
        case win32::InstanceCheck::Outcome::starting_elsewhere: return 0;
        case win32::InstanceCheck::Outcome::first:
        case win32::InstanceCheck::Outcome::no_lock: break;
    }

    // WebView2 runs its controllers in a single-threaded apartment: the
    // main thread's.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fputs("nimbra: cannot initialise COM\n", stderr);
        return 1;
    }

    // What goes wrong from here on is said to the user in a box, once; the
    // engine's maker has said it already when it fails.
    DiagnosticsBox diagnostics;
    bool engine_failed = false;

    app::Platform parts;
    parts.process = process;
    parts.make_shell = [&make_engine, &engine_failed]() -> Result<std::shared_ptr<Shell>> {
        auto engine = make_engine();
        engine_failed = !engine;
        if (!engine) return engine.error();
        return std::make_shared<win32::Win32Shell>(std::move(*engine));
    };
    parts.instance = std::make_shared<win32::Win32InstanceGuard>(build::identifier, std::move(check.lock));
    parts.tray = std::make_shared<win32::Win32TrayHost>();
    parts.make_logon = [process](const AppHandle& app) -> std::shared_ptr<LogonService> {
        return std::make_shared<win32::RegistryLogon>(app.config().product_name,
                                                      process->executable_path().value_or(""));
    };
    const int status = app::run_program(parts);
    if (status != 0 && !engine_failed) diagnostics.show();
    CoUninitialize();
    return status;
}

}  // namespace nimbra::main_windows
