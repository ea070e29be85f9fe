#pragma once

#include <string>
#include <string_view>

namespace nimbra {

// RFC 3986 percent-encoding of every byte outside the unreserved set
// (A-Z a-z 0-9 - . _ ~), with upper-case hexadecimal digits: a space becomes
// %20, "é" becomes %C3%A9. The result is always safe inside a URL component.
[[nodiscard]] std::string percent_encode_unreserved(std::string_view text);

// The value of one hexadecimal digit, or -1.
[[nodiscard]] int hex_digit_value(char c);

}  // namespace nimbra
