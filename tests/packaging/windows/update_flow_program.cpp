// The update install of a running Nimbra on Windows, without the web view:
// the real window shell (Win32Shell, its loop on the main thread, with the
// shell tests' engine in place of WebView2), the real tray icon, and the
// real updater. Once the loop runs, a task off the main thread checks the
// endpoint, downloads and verifies the package and hands it to the shell,
// as the page's "__nb_do_update" does. The shell's clean-up removes the
// icon, the installer starts, and the process ends with status 0.
//
// Environment: NIMBRA_TEST_UPDATE_ENDPOINT (the manifest's address, http on
// loopback) and NIMBRA_TEST_UPDATE_PUBKEY (the updater key setting). On any
// failure it writes the error to standard output and ends with status 1.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "desktop/tray.hpp"
#include "engine/test_engine.hpp"
#include "platform/recording/recording_services.hpp"
#include "platform/win32/shell/win32_shell.hpp"
#include "platform/win32/tray/win32_tray_host.hpp"
#include "platform/win32/win32_process.hpp"
#include "update/check.hpp"
#include "update/install.hpp"
#include "update/updater.hpp"

namespace {

using namespace nimbra;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The install task's part: what update::install_update does for the page,
// with each failure said instead of sent to a page.
void install(const AppHandle& app) {
    auto& shell = app.shell();
    auto updater = update::open_updater(app);
    if (!updater) {
        say("cannot open the updater: " + updater.error().describe());
        (void)shell.request_exit(1);
        return;
    }
    auto found = update::check_update(*updater);
    if (!found || !*found) {
        say(found ? std::string("no update offered") : "the check failed: " + found.error().describe());
        (void)shell.request_exit(1);
        return;
    }
    say("installing " + (*found)->new_version);
    auto installed = update::fetch_and_install_package(*updater, **found);
    if (!installed) {
        say("the install failed: " + installed.error().describe());
        (void)shell.request_exit(1);
    }
    // On success the shell ends the process with status 0.
}

}  // namespace

int main() {
    auto shell =
        std::make_shared<platform::win32::Win32Shell>(std::make_unique<platform::win32::testing::TestEngine>());
    auto config = std::make_shared<core::Config>();
    config->installer_kind = "nsis";
    config->updater_section = nlohmann::json{
        {"endpoints", {environment("NIMBRA_TEST_UPDATE_ENDPOINT")}},
        {"pubkey", environment("NIMBRA_TEST_UPDATE_PUBKEY")},
        {"dangerousInsecureTransportProtocol",
         true}}.dump();
    const AppHandle app{shell, config, std::make_shared<platform::win32::Win32Process>()};

    platform::RunHooks hooks;
    hooks.setup = [&app] {
        const auto tray = desktop::create_tray(app, std::make_shared<platform::win32::Win32TrayHost>(),
                                               std::make_shared<platform::RecordingLogon>(), true);
        if (!tray) {
            say("no tray: " + tray.error().describe());
            (void)app.shell().request_exit(1);
            return;
        }
        say("running");
        std::thread([app] { install(app); }).detach();
    };
    const auto code = shell->run(std::move(hooks));
    if (!code) {
        say("the loop failed: " + code.error().describe());
        return 1;
    }
    return *code;
}
