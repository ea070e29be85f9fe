// Addresses come from pages (external links) and from the service (update
// endpoints). Parsing any bytes must stay in bounds, and what it gives must
// be a fixed point: the href parses again to itself, and an http(s) href is
// plain ASCII with nothing a browser would read differently.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = nimbra::parse_absolute_url(text);
    if (!url) return 0;
    const auto href = url->href();
    const auto again = nimbra::parse_absolute_url(href);
    if (!again || again->href() != href) std::abort();
    if (url->scheme == "http" || url->scheme == "https") {
        for (const char c : href)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) std::abort();
        if (nimbra::normalised_http_url(text) != href) std::abort();
        if (!nimbra::http_origin(href)) std::abort();
    }
    return 0;
}
