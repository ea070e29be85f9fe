#pragma once
// Facts about the running process that the portable core needs, and the two
// process-wide actions of the start: setting an environment variable and
// running work on a thread with a large stack. One implementation per system.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace nimbra::platform {

class Process {
public:
    virtual ~Process() = default;

    // The running executable; nothing when the system cannot tell.
    [[nodiscard]] virtual std::optional<std::filesystem::path> executable_path() = 0;
    // The command-line arguments without the program path.
    [[nodiscard]] virtual std::vector<std::string> arguments() = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> working_folder() = 0;
    // The user's temporary folder.
    [[nodiscard]] virtual std::filesystem::path temp_folder() = 0;
    // The variable's value; nothing when it is not set.
    [[nodiscard]] virtual std::optional<std::string> environment(const std::string& name) = 0;

    // Sets the variable for this process and the processes it starts,
    // replacing any inherited value. Call while the process has one thread.
    virtual void set_environment(const std::string& name, const std::string& value) = 0;
    // Runs `work` on a new thread with a stack of `stack_bytes` and waits for
    // it; an error when no such thread can be made.
    [[nodiscard]] virtual Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> work) = 0;
};

}  // namespace nimbra::platform
