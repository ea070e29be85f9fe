#pragma once
// A recording shell with the built-in configuration, as the unit tests use it.

#include <memory>

#include "app/app_handle.hpp"
#include "platform/recording/recording_shell.hpp"

namespace nimbra::testing {

struct TestApp {
    std::shared_ptr<platform::RecordingShell> shell = std::make_shared<platform::RecordingShell>();
    std::shared_ptr<app::Config> config = std::make_shared<app::Config>();
    AppHandle app{shell, config};

    TestApp() { config->service_origin = "https://app.brightmoor.net"; }
    ~TestApp() { shell->forget_windows(); }
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;
};

}  // namespace nimbra::testing
