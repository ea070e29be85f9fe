#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace nimbra {

// Parses JSON text (RFC 8259), refusing an object that holds a member twice.
// The error text is nlohmann's own, or names the duplicated member.
[[nodiscard]] Result<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace nimbra
