#pragma once
// The updater, opened afresh for every update task from the built-in
// configuration: what the check and the install need to know.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "common/result.hpp"
#include "core/app_handle.hpp"
#include "update/deb_install.hpp"
#include "update/http_client.hpp"
#include "update/install_ledger.hpp"
#include "update/version.hpp"

namespace nimbra::update {

enum class InstallMode { basic_ui, quiet, passive };

// The system this build runs on, as the platform keys of the manifest name
// it: a Linux copy asks for Linux packages, never for Windows ones.
#if defined(_WIN32)
inline constexpr const char* update_os = "windows";
#else
inline constexpr const char* update_os = "linux";
#endif
inline constexpr const char* update_arch = "x86_64";

// What the updater takes other than from the running process (whose
// executable, arguments and temporary folder come through the handle).
// Defaults are the real ones; tests replace parts.
struct UpdaterEnvironment {
    std::string os = update_os;
    std::string arch = update_arch;
    // Trusted instead of the system's authorities (tests only).
    std::string ca_file;
    // The bounds of every request and of the package; tests make them small.
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds low_speed_time{30};
    std::uint64_t max_package_size = build::updater_max_package_bytes;
    // What installs a Debian package update, and the launcher it installs.
    PackageTools package_tools{build::update_elevator, build::update_package_tool};
    std::filesystem::path installed_launcher = build::installed_launcher;
    // The Debian package an update must be, and the versions installed so far.
    std::string deb_package = build::deb_package;
    std::string deb_architecture = build::deb_architecture;
    InstallLedger* install_ledger = &process_install_ledger();
};

struct Updater {
    explicit Updater(AppHandle handle) : app(std::move(handle)) {}

    AppHandle app;  // the shell: clean-up, the installer launcher and the exit
    std::vector<std::string> endpoints;
    std::string pubkey;
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_arguments;
    bool insecure_transport = false;
    HttpOptions http;  // User-Agent, TLS flags, extra headers, schemes, time-outs
    // The most a package may weigh, and the most its archive may unpack to.
    std::uint64_t max_package_size = build::updater_max_package_bytes;
    std::string product_name;
    Version current_version;
    std::optional<std::string> target;  // none configured in this build
    std::string os;
    std::string arch;
    std::string installer_kind;                  // empty when the executable records none
    std::vector<std::string> process_arguments;  // without the program path
    std::filesystem::path extract_path;          // the executable's folder
    std::filesystem::path temp_folder;
    std::optional<std::string> system_root;    // SYSTEMROOT, for msiexec
    PackageTools package_tools;                // for a Debian package
    std::filesystem::path installed_launcher;  // restarted into after one installed
    std::string deb_package;                   // Nimbra's package name
    std::string deb_architecture;              // the build's Debian architecture
    InstallLedger* install_ledger = nullptr;   // the run's installs; never null once opened
};

// Opens the updater from the configuration's updater section and identity.
// Fails with the section's error, the no-endpoints text, the extract-path
// text, or the unsupported OS or architecture texts. Any thread.
[[nodiscard]] Result<Updater> open_updater(const AppHandle& app, const UpdaterEnvironment& environment = {});

}  // namespace nimbra::update
