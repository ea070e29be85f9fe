#pragma once
// The program's entry and frame, shared by every backend: the web-view
// environment, the services, the configuration on its own large-stack thread,
// and the event loop with the set-up hook and the close-to-hide rule.

#include <functional>
#include <memory>
#include <vector>

#include "app/app_handle.hpp"
#include "app/setup.hpp"
#include "bridge/navigation_hook.hpp"

namespace nimbra::app {

inline constexpr const char* webview_arguments_variable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* webview_arguments =
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";

// A platform service, initialised in registration order once the shell
// object exists and before the event loop runs. An error stops the start.
// The single-instance service may end the process here (second start).
using Service = std::function<Result<void>(const AppHandle&)>;

struct Program {
    // The backend's shell. Must be cheap: heavy set-up belongs in Shell::run.
    std::function<Result<std::shared_ptr<platform::Shell>>()> make_shell;
    std::vector<Service> services;  // single instance, log-on, updater
    DesktopParts desktop;
    bridge::BridgeCommands commands;
};

// The updater service's registration: checks the built-in updater section.
[[nodiscard]] Service updater_service();

// Runs the program; returns the process exit status when the start fails
// (the event loop itself ends the process on exit).
[[nodiscard]] int run_program(const Program& program);

}  // namespace nimbra::app
