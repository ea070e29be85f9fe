#include "platform/linux/linux_process.hpp"

#include <pthread.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace nimbra::platform::linux_desktop {
namespace {

void* run_work(void* work) {
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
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
    if (created != 0) return fail(std::generic_category().message(created));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace nimbra::platform::linux_desktop
