/*
 * Turns the updater section's JSON text into UpdaterSettings, stopping at the first fault. The
 * insecure flag is optional, while endpoints and pubkey must be present; section_error gives each
 * failure the same prefix and error kind.
 */
#include "update/updater_settings.hpp"

#include "common/strict_json.hpp"
#include "common/url.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

Failure section_error(const std::string& message) {
    return fail(ErrorKind::invalid_input, settings_section_prefix + message);
}

}  // namespace

Result<UpdaterSettings> parse_updater_settings(std::string_view section_json) {
    const auto parsed = parse_json_strict(section_json);
    if (!parsed) return section_error(parsed.error().message);
    const auto& section = *parsed;
    if (!section.is_object()) return section_error(settings_not_object_message);

    UpdaterSettings settings;
    // Read before the endpoints because the loop below needs it. An absent key means false, and a
    // non-boolean such as "true" in quotes is an error.
    if (const auto it = section.find("dangerousInsecureTransportProtocol"); it != section.end()) {
        if (!it->is_boolean()) return section_error(insecure_flag_not_boolean_message);
        settings.insecure_transport = it->get<bool>();
    }

    const auto endpoints = section.find("endpoints");
    if (endpoints == section.end()) return section_error(endpoints_missing_message);
    if (!endpoints->is_array()) return section_error(endpoints_not_urls_message);
    // One bad entry fails the whole section instead of being skipped.
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string()) return section_error(endpoints_not_urls_message);
        const auto text = endpoint.get<std::string>();
        if (written_scheme(text) != "https" && !settings.insecure_transport)
            return section_error(secure_protocol_message);
        if (!http_origin(text)) return section_error(invalid_endpoint_prefix + text);
        settings.endpoints.push_back(text);
    }

    const auto pubkey = section.find("pubkey");
    if (pubkey == section.end()) return section_error(pubkey_missing_message);
    if (!pubkey->is_string()) return section_error(pubkey_not_string_message);
    settings.pubkey = pubkey->get<std::string>();
    return settings;
}

}  // namespace nimbra::update
