#pragma once
// A recording shell and recording process facts with the built-in
// configuration, as the unit tests use them.

#include <memory>

#include "core/app_handle.hpp"
#include "platform/recording/recording_services.hpp"
#include "platform/recording/recording_shell.hpp"

namespace nimbra::testing {

struct TestApp {
    std::shared_ptr<platform::RecordingShell> shell = std::make_shared<platform::RecordingShell>();
    std::shared_ptr<core::Config> config = std::make_shared<core::Config>();
    std::shared_ptr<platform::RecordingProcess> process = std::make_shared<platform::RecordingProcess>();
    AppHandle app{shell, config, process};

    TestApp() { config->service_origin = "https://app.brightmoor.net"; }
    ~TestApp() { shell->forget_windows(); }
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;
};

}  // namespace nimbra::testing
