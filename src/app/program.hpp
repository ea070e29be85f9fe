#pragma once
// The program's entry and frame, shared by every platform: the web-view
// environment, the services, the configuration on its own large-stack thread,
// and the event loop with the set-up hook and the close-to-hide rule. A
// composition root (src/main/<platform>) builds the platform's objects and
// hands them over here.

#include <functional>
#include <memory>

#include "app/desktop_parts.hpp"
#include "core/app_handle.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "platform/tray_host.hpp"

namespace nimbra::app {

inline constexpr const char* webview_arguments_variable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* webview_arguments =
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";

// The exit status of a start whose configuration could not be built.
inline constexpr int configuration_failed_status = 101;

// What a platform lends the program. Empty parts are left out (a build or
// test without them).
struct Platform {
    std::shared_ptr<platform::Process> process;
    // The backend's shell. Must be cheap: heavy set-up belongs in Shell::run.
    std::function<Result<std::shared_ptr<platform::Shell>>()> make_shell;
    // Serves later starts; the composition root made the check already.
    std::shared_ptr<platform::SingleInstanceGuard> instance;
    LogonServiceFactory make_logon;
    std::shared_ptr<platform::TrayHost> tray;
};

// The updater service's registration: checks the built-in updater section.
[[nodiscard]] Result<void> start_updater_service(const AppHandle& app);

// Serves later starts: each one shows the main window on the main thread,
// and the later start is answered only once it has. Trouble with the
// endpoint is ignored.
void start_single_instance_service(const AppHandle& app, platform::SingleInstanceGuard& guard);

// Runs the program to its end and answers the process's exit status.
[[nodiscard]] int run_program(const Platform& platform);

}  // namespace nimbra::app
