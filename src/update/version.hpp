#pragma once
// Semantic versions (Semantic Versioning 2.0.0) as the updater compares them:
// build metadata takes part in the order, after everything else.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace nimbra::update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // identifiers between "-" and "+"
    std::vector<std::string> build;        // identifiers after "+"
};

// Parses the exact text of a semantic version (no leading "v", no spaces).
// The error says what is wrong and where.
[[nodiscard]] Result<Version> parse_version(std::string_view text);

// major.minor.patch, then "-" and the pre-release, then "+" and the build.
[[nodiscard]] std::string dotted_text(const Version& version);

// Precedence as Semantic Versioning 2.0.0 defines it, then build metadata:
// none before any; identifier by identifier, numeric before alphanumeric,
// numbers by value, the rest by bytes, a shorter prefix list first.
[[nodiscard]] std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace nimbra::update
