#pragma once
// The copyable application handle. Every hook, handler, worker thread and
// task holds its own copy; through it they reach the window shell and the
// process facts, and read the built-in configuration. Copies share the same
// shell, process and configuration.

#include <memory>

#include "core/config.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"

namespace nimbra {

class AppHandle {
public:
    AppHandle(std::shared_ptr<platform::Shell> shell, std::shared_ptr<const core::Config> config,
              std::shared_ptr<platform::Process> process)
        : shell_(std::move(shell)), config_(std::move(config)), process_(std::move(process)) {}

    [[nodiscard]] platform::Shell& shell() const { return *shell_; }
    [[nodiscard]] const core::Config& config() const { return *config_; }
    [[nodiscard]] platform::Process& process() const { return *process_; }

private:
    std::shared_ptr<platform::Shell> shell_;
    std::shared_ptr<const core::Config> config_;
    std::shared_ptr<platform::Process> process_;
};

// The main window's label; other windows find it by this label.
inline constexpr const char* main_window_label = "main";

}  // namespace nimbra
