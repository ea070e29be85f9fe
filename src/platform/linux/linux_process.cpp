/*
 * Reads facts about the running process from /proc/self, the environment and the C library, and
 * runs work on a thread with a chosen stack size or in a child program. Both kinds of run block
 * the caller: the thread is joined and the child is waited for before the call returns.
 * run_program sends the child's standard output and error into one pipe, drains it through
 * read_output and then collects the exit state. A failed thread or spawn comes back as an error
 * result.
 */
#include "platform/linux/linux_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace nimbra::platform::linux_desktop {
namespace {

// Start routine for pthread_create; the pointer refers to run_with_stack's own parameter, which
// lives until the join there.
void* run_work(void* work) {
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

constexpr std::size_t kept_output_bytes = std::size_t{64} * 1024;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Not copyable, because two copies would destroy the same action list twice.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// Reads the child's output until it closes its end, keeping the tail.
std::string read_output(int fd) {
    std::string output;
    std::array<char, 4096> buffer;
    while (true) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer.data(), static_cast<std::size_t>(got));
        // Trimming waits until the text passes 128 KiB, so the tail is not moved on every read. At
        // 131072 bytes nothing happens; one more full read makes 135168, and the first 69632 are
        // dropped to leave 65536.
        if (output.size() > 2 * kept_output_bytes) output.erase(0, output.size() - kept_output_bytes);
    }
    if (output.size() > kept_output_bytes) output.erase(0, output.size() - kept_output_bytes);
    return output;
}

}  // namespace

std::optional<std::filesystem::path> LinuxProcess::executable_path() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    return executable;
}

std::vector<std::string> LinuxProcess::arguments() {
    std::vector<std::string> arguments;
    std::ifstream command_line("/proc/self/cmdline", std::ios::binary);
    // Each argument ends in a NUL, so splitting there keeps empty arguments and those with spaces
    // or newlines.
    for (std::string argument; std::getline(command_line, argument, '\0');) arguments.push_back(argument);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

std::optional<std::filesystem::path> LinuxProcess::working_folder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return folder;
}

std::filesystem::path LinuxProcess::temp_folder() {
    const auto tmpdir = environment("TMPDIR");
    if (tmpdir && !tmpdir->empty()) return *tmpdir;
    return "/tmp";
}

std::optional<std::string> LinuxProcess::environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void LinuxProcess::set_environment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

Result<void> LinuxProcess::run_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, run_work, &work);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number instead of setting errno.
    if (created != 0) return fail(std::generic_category().message(created));
    pthread_join(thread, nullptr);
    return {};
}

bool LinuxProcess::runs_as_superuser() { return geteuid() == 0; }

Result<ProgramRun> LinuxProcess::run_program(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return fail(ErrorKind::invalid_input, "no program to run");
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    int ends[2];
    // Close-on-exec covers the two original ends; the copies made by adddup2 below do not carry
    // the flag, so the child keeps just its output and error.
    if (pipe2(ends, O_CLOEXEC) != 0) return fail(std::error_code(errno, std::generic_category()));
    Descriptor reading{ends[0]};
    Descriptor writing{ends[1]};
    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, writing.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, writing.fd, STDERR_FILENO);
    // Only those three: the engine's allocator and GLib open descriptors
    // without close-on-exec, and the program may run as root.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
    pid_t child = 0;
    // A name without a slash is looked up in PATH. The error number is the return value, not
    // errno.
    const int spawned = posix_spawnp(&child, argv[0].c_str(), &spawn.actions, nullptr, arguments.data(), environ);
    if (spawned != 0) return fail(kind_of_errno(spawned), "cannot run " + argv[0] + ": " + std::strerror(spawned));
    // While the parent holds a write end, read_output would never see the end of the output.
    // Setting the field to -1 keeps the destructor from closing the number again.
    close(std::exchange(writing.fd, -1));

    ProgramRun run;
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both.
    run.output = read_output(reading.fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return fail(std::error_code(errno, std::generic_category()));
    }
    // One of the two fields is set: exit code 3 gives exit_status 3, death by SIGKILL gives signal
    // 9.
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace nimbra::platform::linux_desktop
