#include "update/deb_install.hpp"

#include <filesystem>

#include "update/messages.hpp"

namespace nimbra::update {
namespace {

// The last line of the tool's output that says something: apt ends with its
// error ("E: ..."), dpkg with the reason it stopped.
std::string last_line(const std::string& output) {
    std::size_t end = output.size();
    // Walks backwards a line at a time. For "E: bad\n \n" the empty tail and the blank line are
    // skipped and "E: bad" is returned. A newline at index 0 sets end to 0, which stops the loop
    // before end - 1 can wrap.
    while (end > 0) {
        const std::size_t start = output.rfind('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = output.substr(from, end - from);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) return line;
        if (start == std::string::npos) break;
        end = start;
    }
    return {};
}

}  // namespace

Result<std::vector<std::string>> deb_install_arguments(const std::filesystem::path& package, bool elevate,
                                                       const PackageTools& tools) {
    if (!package.native().starts_with('/'))
        return fail(ErrorKind::invalid_input, "the package path " + package.string() + " is not absolute");
    std::vector<std::string> arguments;
    if (elevate) arguments.push_back(tools.elevator);
    // apt waits a bounded time for the lock of another installer
    // (unattended-upgrades) rather than failing at once.
    arguments.insert(arguments.end(),
                     {tools.package_tool, "-o", "DPkg::Lock::Timeout=" + std::to_string(package_lock_wait_seconds),
                      "install", "-y", package.string()});
    return arguments;
}

std::optional<std::string> deb_install_failure(const platform::ProgramRun& run, bool elevated,
                                               const PackageTools& tools) {
    if (run.exit_status == 0) return std::nullopt;
    // The page names the tool as people know it: "apt-get", not its path.
    const std::string tool = std::filesystem::path(tools.package_tool).filename().string();
    if (!run.exit_status) return package_tool_signal_message(tool, run.signal);
    if (elevated && *run.exit_status == 126) return install_refused_message;
    if (elevated && *run.exit_status == 127) return install_not_authorised_message;
    // apt and dpkg say so in these words, untranslated under pkexec, which
    // runs the tool without the user's locale.
    if (run.output.find("Could not get lock") != std::string::npos ||
        run.output.find("dpkg frontend lock was locked by another process") != std::string::npos)
        return package_system_busy_message();
    return package_tool_failed_message(tool, *run.exit_status, last_line(run.output));
}

Result<void> install_deb(platform::Process& process, const std::filesystem::path& package, const PackageTools& tools) {
    const bool elevate = !process.runs_as_superuser();
    NIMBRA_TRY(const auto arguments, deb_install_arguments(package, elevate, tools));
    auto run = process.run_program(arguments);
    // An error here comes from running the command, so there is no exit status to interpret.
    if (!run) return fail(ErrorKind::io, not_installed_prefix + run.error().message);
    if (auto failure = deb_install_failure(*run, elevate, tools)) return fail(ErrorKind::refused, *failure);
    return {};
}

}  // namespace nimbra::update
