#pragma once
// UTF-8 checks, the WHATWG lenient decoder, and trimming: one decoder under
// all three.

#include <string>
#include <string_view>

namespace nimbra {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes` as UTF-8 and re-encodes it, turning each invalid sequence
// into U+FFFD the way the WHATWG Encoding standard's decoder does (one U+FFFD
// per maximal invalid subpart). The result is always valid UTF-8.
[[nodiscard]] std::string utf8_decode_lossy(std::string_view bytes);

// `text` (valid UTF-8) without leading and trailing Unicode White_Space
// characters (space, tab, CR, LF, U+0085, U+00A0, U+2028, U+3000, ...). An
// invalid sequence counts as a character that is not white space.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace nimbra
