/*
 * Runs one update check from request to decision. The endpoints are tried in order until one gives
 * a readable manifest; some failures move on to the next endpoint, others end the check at once.
 * The manifest's version is then compared with the running one and the package for this
 * installation picked. An empty optional means there is nothing to install, while an error carries
 * text for the caller.
 */
#include "update/check.hpp"

#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"
#include "update/messages.hpp"
#include "update/request_address.hpp"

namespace nimbra::update {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

// A configured target takes the place of the operating system's name, and an empty installer kind
// is sent as "unknown".
RequestVariables request_variables(const Updater& updater) {
    return {dotted_text(updater.current_version), updater.target.value_or(updater.os), updater.arch,
            updater.installer_kind.empty() ? "unknown" : updater.installer_kind};
}

}  // namespace

std::vector<std::string> platform_keys(const Updater& updater) {
    if (updater.target) return {*updater.target};
    const std::string base = updater.os + "-" + updater.arch;
    if (updater.installer_kind.empty()) return {base};
    return {base + "-" + updater.installer_kind, base};
}

Result<PlatformEntry> choose_platform(const Manifest& manifest, const Updater& updater) {
    // Without a platform map the manifest must hold the one entry for all platforms; it is
    // dereferenced unchecked.
    if (!manifest.platforms) return *manifest.every_platform;
    const auto keys = platform_keys(updater);
    // The keys run from most to least specific, so an entry for this installer kind wins over the
    // plain os-arch one.
    for (const auto& key : keys)
        if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
    if (updater.target) return fail(ErrorKind::not_found, target_not_found_message(*updater.target));
    return fail(ErrorKind::not_found, no_fallback_platform_message(keys));
}

Result<std::optional<Update>> check_update(const Updater& updater) {
    // Holds the latest failure that let the loop go on. It is reported only if no later endpoint
    // settles the check.
    std::optional<Error> remembered_error;
    std::optional<Manifest> manifest;
    const auto variables = request_variables(updater);

    for (const auto& endpoint : updater.endpoints) {
        // An address that cannot be built ends the whole check; the remaining endpoints are not
        // asked.
        NIMBRA_TRY(const auto address, request_address(endpoint, variables));
        auto response = http_get(address, updater.http, "application/json", manifest_size_limit);
        if (!response) {
            remembered_error = std::move(response).error();
            continue;
        }
        // Leaves an earlier error in place: a failed connection followed by a 404 reports the
        // connection.
        if (!is_success(response->status)) continue;
        // Ends the check as "no update", even if an earlier endpoint failed.
        if (response->status == 204) return std::optional<Update>{};
        if (response->body_error) return fail(ErrorKind::network, *response->body_error);
        auto json = parse_json_strict(response->body);
        if (!json) {
            // A body that is not JSON at all ends the check, while one that only the strict parser
            // refuses passes the turn to the next endpoint.
            if (!nlohmann::json::accept(response->body))
                return fail(ErrorKind::invalid_input, decoding_body_prefix + json.error().message);
            remembered_error = std::move(json).error();  // valid JSON with a member twice
            continue;
        }
        auto read = read_manifest(*json);
        if (!read) {
            remembered_error = std::move(read).error();
            continue;
        }
        remembered_error.reset();
        manifest = std::move(*read);
        break;
    }
    if (remembered_error) return std::move(*remembered_error);
    // Every endpoint answered, none with a success.
    if (!manifest) return fail(ErrorKind::network, no_valid_release_message);

    const bool newer = compare_versions(manifest->version, updater.current_version) > 0;
    // Picked before `newer` is looked at, so a manifest without an entry for this installation is
    // an error even when its version is not newer.
    NIMBRA_TRY(auto entry, choose_platform(*manifest, updater));
    if (!newer) return std::optional<Update>{};
    return std::optional<Update>{Update{dotted_text(manifest->version), dotted_text(updater.current_version),
                                        manifest->notes, manifest->pub_date, std::move(entry.url),
                                        std::move(entry.signature)}};
}

}  // namespace nimbra::update
