#pragma once
// Reading the browser's return to the loopback listener. These rules differ
// from the bridge's decode_query on purpose: keys are compared undecoded, "+"
// stays "+", the last value wins, and a value that does not decode to UTF-8
// is kept as it came.

#include <optional>
#include <string>
#include <string_view>

namespace nimbra::signin {

// What the callback carried; each is absent until a piece with that key
// (exactly "token" or "state") has been seen.
struct CallbackQuery {
    std::optional<std::string> token;
    std::optional<std::string> state;
};

// Reads the query of a raw request target: the text after its first "?" up
// to the next "?" or the end, split at "&"; key before the first "=", value
// after it. A target without "?" carries nothing.
[[nodiscard]] CallbackQuery read_callback_query(std::string_view target);

// %XX (either case) becomes its byte, any other "%" stays; "+" stays. When the
// bytes are not valid UTF-8, the value is returned undecoded.
[[nodiscard]] std::string decode_callback_value(std::string_view value);

// Byte-for-byte equality that takes the same time wherever the texts differ,
// so the answer's timing tells nothing about the expected state.
[[nodiscard]] bool states_equal(std::string_view received, std::string_view expected);

// Valid: the expected state came back and a token (possibly empty) with it.
[[nodiscard]] bool is_valid_callback(const CallbackQuery& query, std::string_view expected_state);

}  // namespace nimbra::signin
