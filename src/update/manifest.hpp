#pragma once
// The update manifest that an endpoint serves, read strictly: a member that
// occurs twice makes it invalid, null counts as absent, unknown members are
// ignored.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "update/date_time.hpp"
#include "update/version.hpp"

namespace nimbra::update {

struct PlatformEntry {
    std::string url;        // absolute URL of the package
    std::string signature;  // Base64 of the minisign signature file
};

struct Manifest {
    Version version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    // With `platforms` the entries come from it; without it, the top-level
    // `url` and `signature` serve every platform and are both present.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<PlatformEntry> every_platform;
};

// Reads a parsed JSON value as a manifest. `version` (or `name` in its
// place) loses every leading "v" before it is parsed. Errors name the member.
[[nodiscard]] Result<Manifest> read_manifest(const nlohmann::json& object);

// Parses text strictly, then reads it: the duplicate-member check needs the
// text, not just the value.
[[nodiscard]] Result<Manifest> read_manifest_text(std::string_view text);

}  // namespace nimbra::update
