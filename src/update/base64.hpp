#pragma once
// Standard Base64 (RFC 4648 section 4, "+" and "/") with padding, decoded
// strictly: the update signature and the public key arrive in this form, and
// a signature that is not exactly one valid encoding is refused with a text
// that names the fault.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nimbra::update {

// Decodes `text`. The checks run in this order, and the first that fails
// gives the error:
//  1. Every byte before the final run of "=" must be in the alphabet; the
//     first that is not (an "=" inside the text included) gives
//     "Invalid symbol N, offset M." with the byte's value N and its index M.
//  2. The data symbols (all but the final "=" run) may not leave a single
//     symbol in the last group of four, which could not encode a byte:
//     "Invalid input length: N", N being the whole input's length.
//  3. The last data symbol of a partial group must not carry bits that the
//     decoded bytes would drop: "Invalid last symbol N, offset M.".
//  4. The final "=" run must be exactly what completes the last group to
//     four symbols (none for a full group): otherwise "Invalid padding".
// The empty text decodes to no bytes.
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

// The padded standard encoding of `bytes`.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace nimbra::update
