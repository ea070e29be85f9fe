#pragma once
// The copyable application handle. Every hook, handler, worker thread and
// task holds its own copy; through it they reach the window shell and read
// the built-in configuration. Copies share the same shell and configuration.

#include <memory>

#include "app/config.hpp"
#include "platform/shell.hpp"

namespace nimbra {

class AppHandle {
public:
    AppHandle(std::shared_ptr<platform::Shell> shell, std::shared_ptr<const app::Config> config)
        : shell_(std::move(shell)), config_(std::move(config)) {}

    [[nodiscard]] platform::Shell& shell() const { return *shell_; }
    [[nodiscard]] const app::Config& config() const { return *config_; }

private:
    std::shared_ptr<platform::Shell> shell_;
    std::shared_ptr<const app::Config> config_;
};

// The main window's label; other windows find it by this label.
inline constexpr const char* main_window_label = "main";

}  // namespace nimbra
