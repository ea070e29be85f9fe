#pragma once
// The "updater" section of the services' settings, checked when the updater
// service is registered at start: a bad section stops the program.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace nimbra::update {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // tried in order
    std::string pubkey;                  // Base64 of a minisign public-key file; decoded only when used
    bool insecure_transport = false;     // development builds only
};

// Reads and checks the section's JSON text. The error names the "updater"
// section and the key at fault.
[[nodiscard]] Result<UpdaterSettings> parse_updater_settings(std::string_view section_json);

}  // namespace nimbra::update
