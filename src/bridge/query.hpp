#pragma once
// Reading the parameters of a marked navigation.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbra::bridge {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The text after the first "?" up to the first "#" or the end; nothing when
// the address has no "?".
[[nodiscard]] std::optional<std::string_view> query_component(std::string_view url);

// The address's query as application/x-www-form-urlencoded pairs (WHATWG):
// "+" is a space, %XX escapes decode, a stray "%" passes through, invalid
// UTF-8 becomes U+FFFD. Duplicates stay, in order; empty pieces are skipped.
[[nodiscard]] QueryPairs decode_query(std::string_view url);

[[nodiscard]] std::optional<std::string> first_value(const QueryPairs& pairs, std::string_view key);
[[nodiscard]] std::optional<std::string> last_value(const QueryPairs& pairs, std::string_view key);

}  // namespace nimbra::bridge
