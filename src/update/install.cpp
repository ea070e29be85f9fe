#include "update/install.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "update/command_line.hpp"
#include "update/deb_control.hpp"
#include "update/deb_install.hpp"
#include "update/messages.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"

namespace nimbra::update {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Removes a Debian update's work folder however the install ends: on Linux
// the process goes on (it restarts, or keeps running the old version), so a
// folder left behind would keep a copy of the package in the temporary folder
// for good. A folder that cannot be removed is not the install's failure.
class WorkFolderRemoval {
public:
    explicit WorkFolderRemoval(std::filesystem::path folder) : folder_(std::move(folder)) {}
    WorkFolderRemoval(const WorkFolderRemoval&) = delete;
    WorkFolderRemoval& operator=(const WorkFolderRemoval&) = delete;
    ~WorkFolderRemoval() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

// Writes the verified package into a fresh work folder and reads its
// control data there; a package that is not the offered one is refused
// before the package tool sees it. After the tool, the installed package
// must be the offered version. The work folder goes however it ends.
Result<AfterInstall> install_deb_update(const Updater& updater, const Update& update,
                                        std::span<const std::uint8_t> package) {
    auto& process = updater.app.process();
    const auto& tools = updater.package_tools;
    NIMBRA_TRY(const auto folder, create_work_folder(updater.temp_folder, updater.product_name, update.new_version));
    const WorkFolderRemoval removal(folder);
    NIMBRA_TRY(const auto written, prepare_installer(package, PackageKind::deb, folder, updater.product_name,
                                                     update.new_version, updater.max_package_size));
    NIMBRA_TRY(const auto control, read_deb_control(process, written.file, tools.reader));
    const ExpectedPackage expected{updater.deb_package, updater.deb_architecture, update.new_version,
                                   updater.current_version};
    NIMBRA_TRY_VOID(check_deb_control(control, expected));

    NIMBRA_TRY_VOID(install_deb(process, written.file, tools));
    updater.install_ledger->record(update.new_version);
    const auto installed = installed_deb_version(process, updater.deb_package, tools.query);
    if (!installed) return fail(ErrorKind::io, installed_version_unknown_message(installed.error().message));
    if (*installed != update.new_version)
        return fail(ErrorKind::refused,
                    installed_version_mismatch_message(installed->value_or(""), update.new_version));
    return AfterInstall::restart;
}

}  // namespace

Result<std::string> download_verified_package(const std::string& url, const HttpOptions& http, std::uint64_t size_limit,
                                              std::string_view pubkey, std::string_view signature_text) {
    // Key and signature are read before the download so that an "ED" package
    // can be hashed while it arrives; their errors still come after the
    // download's.
    auto key = decode_public_key(pubkey);
    auto signature = decode_signature(signature_text);
    std::optional<StreamingVerifier> verifier;
    if (key && signature) verifier.emplace(*key, *signature);
    const BodyObserver observer = [&verifier](std::string_view piece) {
        if (verifier) verifier->update(as_bytes(piece));
    };

    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(size_limit, SIZE_MAX));
    NIMBRA_TRY(auto response, http_get(url, http, "application/octet-stream", limit, observer));
    if (response.status < 200 || response.status > 299)
        return fail(ErrorKind::network, download_status_message(response.status));
    if (response.body_error) return fail(ErrorKind::network, *response.body_error);
    if (!key) return key.error();
    if (!signature) return signature.error();
    NIMBRA_TRY_VOID(verifier->finish(as_bytes(response.body)));
    return std::move(response.body);
}

Result<AfterInstall> fetch_and_install_package(const Updater& updater, const Update& update) {
    auto& shell = updater.app.shell();
    if (updater.install_ledger->holds(update.new_version))
        return fail(ErrorKind::refused, already_installed_this_run_message(update.new_version));

    NIMBRA_TRY(const auto downloaded,
               download_verified_package(update.download_url, updater.http, updater.max_package_size, updater.pubkey,
                                         update.signature));
    const auto package = as_bytes(downloaded);
    NIMBRA_TRY(const auto kind, package_kind(package));
    NIMBRA_TRY_VOID(check_package_fits(kind, updater.os));
    if (kind == PackageKind::deb) return install_deb_update(updater, update, package);
    // Checked only now, so that on every system the page hears what is wrong
    // with a package (a bad signature, a failed download) before it hears that
    // this system cannot start the installer. Nothing is written before it.
    if (!shell.can_start_installers()) return fail(ErrorKind::unsupported, installing_not_supported_message);
    NIMBRA_TRY(const auto folder, create_work_folder(updater.temp_folder, updater.product_name, update.new_version));
    NIMBRA_TRY(const auto installer, prepare_installer(package, kind, folder, updater.product_name, update.new_version,
                                                       updater.max_package_size));
    const auto command = installer_command(installer, updater);

    // The page may hold unsaved input: it is asked first, as before every
    // end of the program. Once it lets go: the clean-up, the installer and
    // the exit (the installer's outcome is not examined: the process ends
    // either way). A user who stays keeps this version running; a later
    // install fetches the package again.
    shell.when_pages_let_go([app = updater.app, command] {
        auto& ending = app.shell();
        ending.cleanup_before_exit();
        (void)ending.start_installer(command.file, command.parameters);
        (void)ending.request_exit(0);
    });
    return AfterInstall::exiting;
}

std::optional<std::string> installed_newer_version(const Updater& updater) {
    if (updater.os != "linux" || updater.installer_kind != "deb") return std::nullopt;
    const auto installed =
        installed_deb_version(updater.app.process(), updater.deb_package, updater.package_tools.query);
    if (!installed || !*installed) return std::nullopt;
    const auto version = parse_version(**installed);
    if (!version || compare_versions(*version, updater.current_version) != std::strong_ordering::greater)
        return std::nullopt;
    return **installed;
}

std::optional<std::string> install_refusal(const Updater& updater) {
    if (updater.os != "linux" || updater.installer_kind == "deb") return std::nullopt;
    if (updater.installer_kind.empty()) return unpackaged_copy_message;
    return installing_not_supported_message;
}

}  // namespace nimbra::update
