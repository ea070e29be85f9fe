#pragma once
// The process facts on Linux: /proc/self for the executable and the
// arguments, TMPDIR for the temporary folder, POSIX threads for the large
// stack, posix_spawn for programs.

#include "platform/process.hpp"

namespace nimbra::platform::linux_desktop {

class LinuxProcess final : public Process {
public:
    std::optional<std::filesystem::path> executable_path() override;
    std::vector<std::string> arguments() override;
    std::optional<std::filesystem::path> working_folder() override;
    // TMPDIR when set and not empty, else /tmp.
    std::filesystem::path temp_folder() override;
    std::optional<std::string> environment(const std::string& name) override;
    void set_environment(const std::string& name, const std::string& value) override;
    Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> work) override;
    // Effective user id 0.
    bool runs_as_superuser() override;
    Result<ProgramRun> run_program(const std::vector<std::string>& argv) override;
};

}  // namespace nimbra::platform::linux_desktop
