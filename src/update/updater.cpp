/*
 * Builds the updater that each check or install works from, by joining the built-in configuration,
 * the running process and the given environment. What can be refused is checked first, and fields
 * are filled in only after the last check has passed, so a caller gets either an error or a filled
 * updater. The checks return at the first failure, so their order decides which message is
 * reported.
 */
#include "update/updater.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "update/messages.hpp"
#include "update/updater_settings.hpp"

namespace nimbra::update {
namespace {

constexpr std::array<std::string_view, 3> known_os = {"linux", "darwin", "windows"};
// Matched byte for byte: "x86_64" is known, "amd64" or "X86_64" is not.
constexpr std::array<std::string_view, 4> known_arch = {"x86", "x86_64", "arm", "aarch64"};
constexpr std::array<std::string_view, 6> known_installer_kinds = {"deb", "rpm", "appimage", "msi", "nsis", "app"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// A missing path, an empty one and a bare file name without a folder all give nullopt, so a folder
// that is returned came from a real parent part.
std::optional<std::filesystem::path> executable_folder(platform::Process& process) {
    const auto executable = process.executable_path();
    if (!executable || executable->empty() || !executable->has_parent_path()) return std::nullopt;
    return executable->parent_path();
}

}  // namespace

Result<Updater> open_updater(const AppHandle& app, const UpdaterEnvironment& environment) {
    const auto& config = app.config();
    NIMBRA_TRY(auto settings, parse_updater_settings(config.updater_section));
    if (settings.endpoints.empty()) return fail(ErrorKind::invalid_input, no_endpoints_message);
    const auto folder = executable_folder(app.process());
    if (!folder) return fail(ErrorKind::not_found, extract_path_message);
    if (!is_one_of(known_os, environment.os)) return fail(ErrorKind::unsupported, unsupported_os_message);
    if (!is_one_of(known_arch, environment.arch)) return fail(ErrorKind::unsupported, unsupported_arch_message);
    auto current = parse_version(config.version);
    if (!current) return fail(ErrorKind::invalid_input, invalid_app_version_prefix + current.error().message);

    Updater updater(app);
    updater.endpoints = std::move(settings.endpoints);
    updater.pubkey = std::move(settings.pubkey);
    updater.insecure_transport = settings.insecure_transport;
    updater.http.user_agent = updater_user_agent();
    updater.http.ca_file = environment.ca_file;
    // Only the endpoints and the key were moved out of the settings, so the flag can still be read
    // here.
    updater.http.https_only = !settings.insecure_transport;
    updater.http.connect_timeout = environment.connect_timeout;
    updater.http.low_speed_time = environment.low_speed_time;
    updater.max_package_size = environment.max_package_size;
    updater.product_name = config.product_name;
    updater.current_version = std::move(*current);
    updater.os = environment.os;
    updater.arch = environment.arch;
    // An unknown kind is no error: the field stays empty, as if none were recorded.
    if (is_one_of(known_installer_kinds, config.installer_kind)) updater.installer_kind = config.installer_kind;
    updater.process_arguments = app.process().arguments();
    updater.extract_path = *folder;
    updater.temp_folder = app.process().temp_folder();
    updater.system_root = app.process().environment("SYSTEMROOT");
    updater.package_tools = environment.package_tools;
    updater.installed_launcher = environment.installed_launcher;
    updater.deb_package = environment.deb_package;
    updater.deb_architecture = environment.deb_architecture;
    // Only the pointer is copied, so the ledger must outlive the updater.
    updater.install_ledger = environment.install_ledger;
    return updater;
}

}  // namespace nimbra::update
