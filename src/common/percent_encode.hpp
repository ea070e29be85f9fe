#pragma once
// Percent-encoding and -decoding (RFC 3986, upper-case hexadecimal digits
// when encoding). Callers differ only in which bytes they encode and in
// whether "+" means a space, so those are parameters.

#include <string>
#include <string_view>

namespace nimbra {

// The printable ASCII bytes outside RFC 3986's unreserved set
// (A-Z a-z 0-9 - . _ ~).
inline constexpr std::string_view reserved_ascii_set = " !\"#$%&'()*+,/:;<=>?@[\\]^`{|}";

// `text` with every C0 control, DEL and non-ASCII byte percent-encoded, and
// every byte found in `set` (printable ASCII ones) as well; the rest stays.
// The controls and non-ASCII bytes are always encoded because no URL may hold
// them as they are: a set only adds to them.
[[nodiscard]] std::string percent_encode(std::string_view text, std::string_view set);

// Every byte outside the unreserved set encoded: a space becomes %20, "é"
// becomes %C3%A9. The result is always safe inside a URL component.
[[nodiscard]] std::string percent_encode_unreserved(std::string_view text);

// What a "+" stands for when decoding: itself, or a space as in
// application/x-www-form-urlencoded text.
enum class PlusSign { kept, space };

// Each %XX (hexadecimal digits of either case) becomes its byte; a "%" not
// followed by two such digits stays as it is. The result is bytes: whether
// they are UTF-8 is the caller's question.
[[nodiscard]] std::string percent_decode(std::string_view text, PlusSign plus);

}  // namespace nimbra
