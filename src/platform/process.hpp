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

// How a program that run_program started ended, and what it wrote.
struct ProgramRun {
    // The exit status, or nothing when a signal ended it.
    std::optional<int> exit_status;
    int signal = 0;
    // Its standard output and error, interleaved; the last 64 KiB at most.
    std::string output;
};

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

    // Whether the process runs with the system administrator's rights.
    [[nodiscard]] virtual bool runs_as_superuser() { return false; }
    // Starts `argv[0]` (looked up on PATH unless it holds a "/") with exactly
    // these arguments, no shell between, its input from nowhere, and waits
    // for it to end. Blocks the calling thread: never call it on the event
    // loop. An error when it cannot be started or the system has no way to.
    [[nodiscard]] virtual Result<ProgramRun> run_program(const std::vector<std::string>& argv) {
        (void)argv;
        return fail(ErrorKind::unsupported, "starting programs is not supported on this system");
    }
};

}  // namespace nimbra::platform
