/*
 * Turns an update manifest's JSON into a Manifest, or into an error naming the member at fault.
 * read_manifest_text parses the text and hands the value to read_manifest, which reads the
 * version, the notes, the date and then the packages, and stops at the first failure. The order of
 * the checks therefore decides which error a manifest with several faults reports. The helpers
 * share no state; they pass along the member's path, such as "platforms.x.url", for use in the
 * error text.
 */
#include "update/manifest.hpp"

#include "common/ascii.hpp"
#include "common/strict_json.hpp"
#include "common/url.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

using nlohmann::json;

// The member's value, or nothing when it is absent or null.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    // Treating null as absent here covers every member read through this function: a null
    // `platforms` leads to the top-level `url`, and a null `version` lets `name` stand in.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// The JSON library names the type it found, so a `notes` of 5 gives "invalid type: number,
// expected a string for `notes`".
Failure type_error(const std::string& key, const char* expected, const json& value) {
    return fail(ErrorKind::invalid_input, type_error_message(key, expected, value.type_name()));
}

// Has three outcomes: an error for a value of another type, an empty optional for an absent or
// null member, and otherwise a copy of the string. `key` is looked up, while `path` only appears
// in the error.
Result<std::optional<std::string>> optional_string(const json& object, const char* key, const std::string& path) {
    const json* value = member(object, key);
    if (value == nullptr) return std::optional<std::string>{};
    if (!value->is_string()) return type_error(path, "a string", *value);
    return std::optional<std::string>{value->get<std::string>()};
}

bool is_scheme_character(char c) { return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.'; }

// An absolute URL of any scheme: whether the package can be fetched from it
// is the download's question, not the manifest's. As a URL parser without a
// base reads text: C0 controls and spaces around it and tabs and line breaks
// inside it do not count, and a scheme with its ":" must lead. An http(s)
// URL must also have a valid host.
bool is_absolute_url(std::string_view text) {
    // Without the cast, bytes above 0x7F would be negative where char is signed, and would be
    // trimmed as if they were control characters.
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string cleaned;
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    const auto colon = cleaned.find(':');
    // "example.com/a" fails for want of a colon and ":x" for its empty scheme. The test for
    // position 0 also guarantees that cleaned[0] exists.
    if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(cleaned[0])) return false;
    for (std::size_t i = 1; i < colon; ++i)
        if (!is_scheme_character(cleaned[i])) return false;
    const auto scheme = written_scheme(cleaned);
    // Only the success of the normalising counts; its result is dropped.
    if (scheme == "http" || scheme == "https") return normalised_http_url(cleaned).has_value();
    return true;
}

// Returns the text as it was written, not the cleaned form that was tested. The callers here use
// only the error.
Result<std::string> absolute_url(const std::string& text, const std::string& path) {
    if (!is_absolute_url(text)) return fail(ErrorKind::invalid_input, not_absolute_url_message(path, text));
    return text;
}

Result<Version> read_version(const json& object) {
    const json* version = member(object, "version");
    const json* name = member(object, "name");
    // Two non-null members are refused even when their values are equal.
    if (version != nullptr && name != nullptr) return fail(ErrorKind::invalid_input, duplicate_version_message);
    const char* key = version != nullptr ? "version" : "name";
    const json* value = version != nullptr ? version : name;
    if (value == nullptr) return fail(ErrorKind::invalid_input, missing_field_message("version"));
    if (!value->is_string()) return type_error(key, "a string", *value);
    // The view points into the JSON value, so nothing is copied. Only a lower-case "v" is
    // stripped: "vv1.2.3" is parsed as "1.2.3", and positions in a parse error count from after
    // the stripped letters.
    std::string_view text = value->get_ref<const std::string&>();
    while (text.starts_with('v')) text.remove_prefix(1);
    auto parsed = parse_version(text);
    if (!parsed) return fail(ErrorKind::invalid_input, invalid_value_prefix(key) + parsed.error().message);
    return *parsed;
}

Result<PlatformEntry> read_platform_entry(const json& value, const std::string& path) {
    if (!value.is_object()) return type_error(path, "an object", value);
    PlatformEntry entry;
    // Pairs each member name with the field it fills, so that both go through the same checks. A
    // missing `url` is reported before a missing `signature`.
    const std::pair<const char*, std::string*> fields[] = {{"url", &entry.url}, {"signature", &entry.signature}};
    for (const auto& [key, target] : fields) {
        const std::string field_path = path + "." + key;
        NIMBRA_TRY(auto text, optional_string(value, key, field_path));
        if (!text) return fail(ErrorKind::invalid_input, missing_field_message(field_path));
        *target = std::move(*text);
    }
    // Runs after the loop, so a missing signature is reported before a malformed URL.
    NIMBRA_TRY_VOID(absolute_url(entry.url, path + ".url"));
    return entry;
}

// One bad entry fails the whole manifest, even if it is for another platform. An empty object
// gives an empty map, which still counts as `platforms` being present.
Result<std::map<std::string, PlatformEntry>> read_platforms(const json& value) {
    if (!value.is_object()) return type_error("platforms", "an object", value);
    std::map<std::string, PlatformEntry> platforms;
    for (const auto& [key, entry_json] : value.items()) {
        NIMBRA_TRY(auto entry, read_platform_entry(entry_json, "platforms." + key));
        platforms.emplace(key, std::move(entry));
    }
    return platforms;
}

}  // namespace

Result<Manifest> read_manifest(const json& object) {
    if (!object.is_object()) return type_error("manifest", "an object", object);
    Manifest manifest;
    NIMBRA_TRY(manifest.version, read_version(object));
    NIMBRA_TRY(manifest.notes, optional_string(object, "notes", "notes"));

    NIMBRA_TRY(const auto pub_date, optional_string(object, "pub_date", "pub_date"));
    if (pub_date) {
        auto date = parse_rfc3339(*pub_date);
        if (!date) return fail(ErrorKind::invalid_input, pub_date_prefix + date.error().message);
        manifest.pub_date = *date;
    }

    // Once `platforms` is present, the top-level `url` and `signature` are not looked at, so even
    // a wrong type there does no harm.
    if (const json* platforms = member(object, "platforms")) {
        NIMBRA_TRY(manifest.platforms, read_platforms(*platforms));
        return manifest;
    }

    // Both are read before either is required, so a `signature` of the wrong type is reported
    // ahead of a missing `url`.
    NIMBRA_TRY(auto url, optional_string(object, "url", "url"));
    NIMBRA_TRY(auto signature, optional_string(object, "signature", "signature"));
    if (!url) return fail(ErrorKind::invalid_input, url_missing_message);
    if (!signature) return fail(ErrorKind::invalid_input, signature_missing_message);
    NIMBRA_TRY_VOID(absolute_url(*url, "url"));
    manifest.every_platform = PlatformEntry{std::move(*url), std::move(*signature)};
    return manifest;
}

Result<Manifest> read_manifest_text(std::string_view text) {
    NIMBRA_TRY(const auto json, parse_json_strict(text));
    return read_manifest(json);
}

}  // namespace nimbra::update
