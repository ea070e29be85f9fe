#pragma once
// The address of one manifest request: the endpoint in its WHATWG-serialised
// form with the updater's variables filled in.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nimbra::update {

struct RequestVariables {
    std::string current_version;  // dotted text
    std::string target;           // "windows" unless a target is configured
    std::string arch;             // "x86_64"
    std::string bundle_type;      // the installer kind, or "unknown"
};

// The endpoint as the WHATWG URL standard serialises it. libcurl parses the
// text (scheme, credentials, host, port, path, query, fragment; dot segments
// removed), and the parts are written back with the standard's percent-encode
// sets: the path set takes "{" and "}" (so they become %7B and %7D) while the
// query set leaves them alone; existing %XX escapes are kept as written. Host
// and scheme are lower-cased and a default port dropped. Fails with libcurl's
// URL error text.
[[nodiscard]] Result<std::string> serialise_url(std::string_view text);

// Serialises the endpoint, replaces every "%7B%7Bcurrent_version%7D%7D",
// "%7B%7Btarget%7D%7D", "%7B%7Barch%7D%7D", "%7B%7Bbundle_type%7D%7D", then the
// same four in braces, in that order, and parses the result again. The
// version is percent-encoded where it holds "+", control characters or
// non-ASCII bytes.
[[nodiscard]] Result<std::string> request_address(std::string_view endpoint, const RequestVariables& variables);

}  // namespace nimbra::update
