/*
 * Splits a query into pairs and looks values up by name. Splitting works on the raw text and
 * decoding on the pieces, so an escaped "&" or "=" stays part of its name or value.
 */
#include "bridge/query.hpp"

#include "common/percent_encode.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"

namespace nimbra::bridge {
namespace {

// Bytes are unescaped before UTF-8 is checked, because one character may span several escapes, as
// in "%C3%A9".
std::string decode_component(std::string_view text) {
    return utf8_decode_lossy(percent_decode(text, PlusSign::space));
}

}  // namespace

QueryPairs decode_query(std::string_view url) {
    QueryPairs pairs;
    const auto query = query_component(url);
    if (!query) return pairs;
    std::string_view remaining = *query;
    while (true) {
        const auto amp = remaining.find('&');
        const auto piece = remaining.substr(0, amp);
        if (!piece.empty()) {
            // Only the first "=" separates: "a=b=c" gives "a" and "b=c".
            const auto eq = piece.find('=');
            if (eq == std::string_view::npos) {
                pairs.emplace_back(decode_component(piece), std::string());
            } else {
                pairs.emplace_back(decode_component(piece.substr(0, eq)),
                                   decode_component(piece.substr(eq + 1)));
            }
        }
        // Must precede the advance: npos + 1 wraps to 0, which would repeat the last piece
        // forever.
        if (amp == std::string_view::npos) break;
        remaining.remove_prefix(amp + 1);
    }
    return pairs;
}

std::optional<std::string> first_value(const QueryPairs& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return std::nullopt;
}

std::optional<std::string> last_value(const QueryPairs& pairs, std::string_view key) {
    std::optional<std::string> found;
    for (const auto& [k, v] : pairs)
        if (k == key) found = v;
    return found;
}

}  // namespace nimbra::bridge
