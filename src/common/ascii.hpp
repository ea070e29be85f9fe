#pragma once
// ASCII case folding. URL schemes and hosts, HTTP header names and key names
// compare without case, but only over A-Z: the user's locale must not change
// what matches (as std::tolower would in a Turkish one).

#include <string>
#include <string_view>

namespace nimbra {

// `c` with A-Z turned into a-z; every other byte as it is.
[[nodiscard]] constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// `text` with A-Z turned into a-z; other bytes, UTF-8 included, unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace nimbra
