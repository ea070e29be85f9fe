#pragma once
// The update check: ask the endpoints in order for a manifest, pick this
// installation's package and decide whether the offered version is newer.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "update/date_time.hpp"
#include "update/manifest.hpp"
#include "update/updater.hpp"

namespace nimbra::update {

// The largest manifest an endpoint may send: a manifest is a few hundred
// bytes, and its body is held whole.
inline constexpr std::size_t manifest_size_limit = std::size_t{1024} * 1024;

struct Update {
    std::string new_version;      // dotted text, re-written from the parsed version
    std::string current_version;  // dotted text
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    std::string download_url;
    std::string signature;
};

// The platform keys tried, in order: the target alone when one is
// configured; else os-arch-kind (with a known kind), then os-arch.
[[nodiscard]] std::vector<std::string> platform_keys(const Updater& updater);

// The entry for this installation, or the target-missing / no-fallback text.
[[nodiscard]] Result<PlatformEntry> choose_platform(const Manifest& manifest, const Updater& updater);

// Runs the check on the calling thread (an update task): nothing when no
// update is to be installed, the update when a newer version fits, or the
// error text the page is to hear.
[[nodiscard]] Result<std::optional<Update>> check_update(const Updater& updater);

}  // namespace nimbra::update
