#pragma once
// ASCII case folding and letter classes. URL schemes and hosts, HTTP header
// names and key names compare without case, but only over A-Z: the user's
// locale must not change what matches (as std::tolower would in a Turkish
// one), nor what counts as a letter.

#include <string>
#include <string_view>

namespace nimbra {

// `c` with A-Z turned into a-z; every other byte as it is.
[[nodiscard]] constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Letters and digits of ASCII alone, whatever the locale.
[[nodiscard]] constexpr bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
[[nodiscard]] constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

// `text` with A-Z turned into a-z; other bytes, UTF-8 included, unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace nimbra
