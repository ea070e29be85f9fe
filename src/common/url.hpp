#pragma once
// The URL questions the program asks, in one place: libcurl's URL parser
// answers those about valid URLs; the few raw splits of text that may not be
// a valid URL at all (a marked navigation, a configured endpoint's scheme)
// sit beside them so that nobody writes them again.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nimbra {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = 0;        // the scheme's default port when none is written

    friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of an absolute http or https URL; nothing for any other text.
[[nodiscard]] std::optional<Origin> http_origin(std::string_view text);

// True when both are absolute http or https URLs of one origin.
[[nodiscard]] bool same_http_origin(std::string_view a, std::string_view b);

// The origin as a page reads it in location.origin: scheme://host, with the
// port only when it is not the scheme's default (443 for https, else 80).
[[nodiscard]] std::string serialise_origin(const Origin& origin);

// The URL in normal form when `url` is an absolute http or https URL.
[[nodiscard]] std::optional<std::string> normalised_http_url(std::string_view text);

// An absolute URL of any scheme as libcurl reads it (dot segments removed).
// Each part is as libcurl gives it, %XX escapes kept; absent when the URL
// has none.
struct UrlParts {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> port;  // only when written and not the scheme's default
    std::optional<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::optional<std::string> whole;  // the whole URL in libcurl's normal form
};

// Unlike http_origin, a space anywhere is refused. Fails with libcurl's URL
// error text.
[[nodiscard]] Result<UrlParts> parse_url(std::string_view text);

// The text after the first "?" up to the first "#" or the end; nothing when
// the text has no "?", or a "#" comes before it (then it is the fragment's).
// A raw split: `url` need not be valid.
[[nodiscard]] std::optional<std::string_view> query_component(std::string_view url);

// The scheme as written, lower-cased: the text before the first ":", empty
// when there is none. A raw split, so a malformed URL still shows the scheme
// it asks for.
[[nodiscard]] std::string written_scheme(std::string_view url);

}  // namespace nimbra
