/*
 * Splits a callback's request target into token and state, then checks them against the expected
 * state. Parsing reports no errors: missing keys stay absent, and is_valid_callback decides.
 */
#include "signin/callback_query.hpp"

#include <sodium.h>

#include "common/percent_encode.hpp"
#include "common/utf8.hpp"

namespace nimbra::signin {

CallbackQuery read_callback_query(std::string_view target) {
    CallbackQuery query;
    const auto question = target.find('?');
    if (question == std::string_view::npos) return query;
    std::string_view rest = target.substr(question + 1);
    // Without a second "?", find gives npos and substr keeps everything; "/?token=a?b" yields the
    // token "a".
    rest = rest.substr(0, rest.find('?'));

    while (true) {
        const auto amp = rest.find('&');
        const auto piece = rest.substr(0, amp);
        const auto eq = piece.find('=');
        const auto key = piece.substr(0, eq);
        // A bare "token" without "=" gives a present but empty value, not an absent one.
        const auto value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        if (key == "token") {
            query.token = decode_callback_value(value);
        } else if (key == "state") {
            query.state = decode_callback_value(value);
        }
        // Must come before remove_prefix: npos + 1 wraps to 0, so the last piece would be read
        // forever.
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return query;
}

std::string decode_callback_value(std::string_view value) {
    auto bytes = percent_decode(value, PlusSign::kept);
    if (!is_valid_utf8(bytes)) return std::string(value);
    return bytes;
}

bool states_equal(std::string_view received, std::string_view expected) {
    // The length is no secret: every state is 36 characters.
    if (received.size() != expected.size()) return false;
    // An empty view's data() may be null, so it never reaches sodium_memcmp.
    if (expected.empty()) return true;
    return sodium_memcmp(received.data(), expected.data(), expected.size()) == 0;
}

bool is_valid_callback(const CallbackQuery& query, std::string_view expected_state) {
    return query.state && states_equal(*query.state, expected_state) && query.token.has_value();
}

}  // namespace nimbra::signin
