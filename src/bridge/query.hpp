#pragma once
// Reading the parameters of a marked navigation.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbra::bridge {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The address's query (common/url.hpp's query_component) as
// application/x-www-form-urlencoded pairs (WHATWG):
// "+" is a space, %XX escapes decode, a stray "%" passes through, invalid
// UTF-8 becomes U+FFFD. Duplicates stay, in order; empty pieces are skipped.
[[nodiscard]] QueryPairs decode_query(std::string_view url);

[[nodiscard]] std::optional<std::string> first_value(const QueryPairs& pairs, std::string_view key);
[[nodiscard]] std::optional<std::string> last_value(const QueryPairs& pairs, std::string_view key);

}  // namespace nimbra::bridge
