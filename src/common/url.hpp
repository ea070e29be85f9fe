#pragma once
// The few URL questions the program asks, answered by libcurl's URL parser.

#include <optional>
#include <string>
#include <string_view>

namespace nimbra {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = 0;        // the scheme's default port when none is written

    friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of an absolute http or https URL; nothing for any other text.
[[nodiscard]] std::optional<Origin> http_origin(std::string_view url);

// The URL in normal form when `url` is an absolute http or https URL.
[[nodiscard]] std::optional<std::string> normalised_http_url(std::string_view url);

}  // namespace nimbra
