#include "update/install.hpp"

#include <optional>
#include <span>

#include "update/command_line.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"

namespace nimbra::update {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string download_status_message(long status) {
    const auto reason = reason_phrase(status);
    return "`Download request failed with status: " + std::to_string(status) + " " +
           std::string(reason ? *reason : "<unknown status code>") + "`";
}

Result<void> fetch_and_install_package(const Updater& updater, const Update& update) {
    auto& shell = updater.app.shell();

    // The signature is read before the download so that an "ED" package can
    // be hashed while it arrives; its errors still come after the download's.
    auto signature = decode_signature(update.signature);
    std::optional<PackageHasher> hasher;
    if (signature && signature->prehashed()) hasher.emplace();
    const BodyObserver observer = [&hasher](std::string_view piece) {
        if (hasher) hasher->update(as_bytes(piece));
    };

    auto response = http_get(update.download_url, updater.http, "application/octet-stream", observer);
    if (!response) return response.error();
    if (response->status < 200 || response->status > 299) return fail(download_status_message(response->status));
    if (response->body_error) return fail(*response->body_error);
    const auto package = as_bytes(response->body);

    auto key = decode_public_key(updater.pubkey);
    if (!key) return key.error();
    if (!signature) return signature.error();
    std::optional<Prehash> prehash;
    if (hasher) prehash = hasher->finish();
    auto verified = verify_package(*key, *signature, package, prehash ? &*prehash : nullptr);
    if (!verified) return verified.error();

    auto kind = package_kind(package);
    if (!kind) return kind.error();
    // Checked only now, so that on every system the page hears what is wrong
    // with a package (a bad signature, a failed download) before it hears that
    // this system cannot start the installer. Nothing is written before it.
    if (!shell.can_start_installers()) return fail(installing_not_supported_message);
    auto folder = create_work_folder(updater.temp_folder, updater.product_name, update.new_version);
    if (!folder) return folder.error();
    auto installer = prepare_installer(package, *kind, *folder, updater.product_name, update.new_version);
    if (!installer) return installer.error();
    const auto command = installer_command(*installer, updater);

    shell.cleanup_before_exit();
    // The outcome is not examined: the process ends either way.
    (void)shell.start_installer(command.file, command.parameters);
    updater.exit_process(0);
    return {};
}

}  // namespace nimbra::update
