// The manifest reader must take any server answer without a crash, and what
// it accepts must be a consistent release: a version that writes back to
// text which parses to the same version, and entries with addresses.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbra::update;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = read_manifest_text(text);
    if (!manifest) return 0;

    const auto written = dotted_text(manifest->version);
    const auto reparsed = parse_version(written);
    if (!reparsed || compare_versions(*reparsed, manifest->version) != 0 || dotted_text(*reparsed) != written)
        std::abort();
    if (manifest->platforms.has_value() == manifest->every_platform.has_value()) std::abort();
    if (manifest->platforms) {
        for (const auto& [key, entry] : *manifest->platforms)
            if (entry.url.empty()) std::abort();
    } else if (manifest->every_platform->url.empty()) {
        std::abort();
    }
    return 0;
}
