#pragma once
// The URL questions the program asks, in one place. URLs are parsed as the
// WHATWG URL Standard parses an absolute URL (what a browser does with an
// address it is handed), by our own parser; the few raw splits of text that
// may not be a valid URL at all (a marked navigation, a configured
// endpoint's scheme) sit beside it so that nobody writes them again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace nimbra {

// A parsed absolute URL, every part already in its serialised form.
struct Url {
    std::string scheme;  // lower case
    std::string username;
    std::string password;
    // Lower-case ASCII domain, IPv4 dotted, IPv6 in brackets, or an opaque
    // host; nothing for URLs without one ("mailto:x").
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;  // only when written and not the scheme's default
    // The path segments, or (opaque_path) the one text after the scheme.
    std::vector<std::string> path;
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The whole URL in its serialised form (the href).
    [[nodiscard]] std::string href() const;
    // The path as the href writes it.
    [[nodiscard]] std::string serialised_path() const;
};

// Parses `text` as an absolute URL of any scheme, as the URL Standard's
// parser does without a base: C0 controls and spaces around it are dropped,
// tabs and line breaks anywhere removed, "\" read as "/" in the special
// schemes, hosts percent-decoded and internationalised names turned into
// punycode, IPv4 numbers in any form written dotted, default ports dropped,
// dot segments resolved, and each part percent-encoded with its own set.
// Fails with the reason.
[[nodiscard]] Result<Url> parse_absolute_url(std::string_view text);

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

// The URL's href when `text` parses as an absolute http or https URL.
[[nodiscard]] std::optional<std::string> normalised_http_url(std::string_view text);

// An absolute URL of any scheme, part by part, each as the href writes it;
// absent when the URL has none.
struct UrlParts {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> port;  // only when written and not the scheme's default
    std::optional<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::optional<std::string> whole;  // the href
};

// parse_absolute_url for text that must already be a written URL: unlike
// it, this refuses a space or a control character anywhere, rather than
// dropping or encoding it. Fails with the reason.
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
