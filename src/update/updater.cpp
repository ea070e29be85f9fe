#include "update/updater.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "common/file_io.hpp"
#include "update/updater_settings.hpp"

namespace nimbra::update {
namespace {

constexpr std::array<std::string_view, 3> known_os = {"linux", "darwin", "windows"};
constexpr std::array<std::string_view, 4> known_arch = {"x86", "x86_64", "arm", "aarch64"};
constexpr std::array<std::string_view, 6> known_installer_kinds = {"deb", "rpm", "appimage", "msi", "nsis", "app"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

std::optional<std::filesystem::path> executable_folder(const UpdaterEnvironment& environment) {
    std::error_code error;
    const auto executable = environment.executable ? *environment.executable
                                                   : std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty() || !executable.has_parent_path()) return std::nullopt;
    return executable.parent_path();
}

}  // namespace

std::filesystem::path user_temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    return "/tmp";
}

std::vector<std::string> own_process_arguments() {
    std::vector<std::string> arguments;
    const auto cmdline = read_whole_file("/proc/self/cmdline");
    if (!cmdline) return arguments;
    std::size_t start = 0;
    while (start < cmdline->size()) {
        auto end = cmdline->find('\0', start);
        if (end == std::string::npos) end = cmdline->size();
        arguments.push_back(cmdline->substr(start, end - start));
        start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

Result<Updater> open_updater(const AppHandle& app, const UpdaterEnvironment& environment) {
    const auto& config = app.config();
    auto settings = parse_updater_settings(config.updater_section);
    if (!settings) return settings.error();
    if (settings->endpoints.empty()) return fail(no_endpoints_message);
    const auto folder = executable_folder(environment);
    if (!folder) return fail(extract_path_message);
    if (!is_one_of(known_os, environment.os)) return fail(unsupported_os_message);
    if (!is_one_of(known_arch, environment.arch)) return fail(unsupported_arch_message);
    auto current = parse_version(config.version);
    if (!current) return fail("invalid application version: " + current.error().message);

    Updater updater(app);
    updater.endpoints = std::move(settings->endpoints);
    updater.pubkey = std::move(settings->pubkey);
    updater.insecure_transport = settings->insecure_transport;
    updater.http.user_agent = updater_user_agent();
    updater.http.ca_file = environment.ca_file;
    updater.product_name = config.product_name;
    updater.current_version = std::move(*current);
    updater.os = environment.os;
    updater.arch = environment.arch;
    if (is_one_of(known_installer_kinds, config.installer_kind)) updater.installer_kind = config.installer_kind;
    updater.process_arguments = own_process_arguments();
    updater.extract_path = *folder;
    updater.temp_folder = environment.temp_folder ? *environment.temp_folder : user_temp_folder();
    updater.exit_process = environment.exit_process ? environment.exit_process : [](int code) { std::_Exit(code); };
    return updater;
}

}  // namespace nimbra::update
