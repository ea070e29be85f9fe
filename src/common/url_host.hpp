#pragma once
// The host of a URL as the WHATWG URL Standard parses it: an IPv6 address in
// brackets, an opaque host (schemes without special meaning), or a domain
// (percent-decoded, internationalised names turned into their ASCII form by
// libidn2) that may turn out to be an IPv4 address in one of its number
// forms. Used by the URL parser (common/url.cpp) alone.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nimbra::url_host {

// The host serialised: lower-case domain, dotted IPv4, "[...]" IPv6 in its
// shortest form, or the opaque host percent-encoded. `special` is true for
// the schemes with special meaning (http, https, ws, wss, ftp, file). Fails
// with a short reason.
[[nodiscard]] Result<std::string> parse_host(std::string_view input, bool special);

}  // namespace nimbra::url_host
