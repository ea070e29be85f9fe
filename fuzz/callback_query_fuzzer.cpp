// The sign-in callback's request target comes from whoever reaches the
// loopback port. Reading it must never read out of bounds, and each value it
// keeps is either decoded to valid UTF-8 or exactly the text that came in,
// never longer than the target.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "signin/callback_query.hpp"

namespace {

void check(const std::optional<std::string>& value, std::string_view target) {
    if (!value) return;
    if (value->size() > target.size()) std::abort();
    if (!nimbra::is_valid_utf8(*value) && target.find(*value) == std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const auto query = nimbra::signin::read_callback_query(target);
    check(query.token, target);
    check(query.state, target);
    const auto decoded = nimbra::signin::decode_callback_value(target);
    if (decoded.size() > target.size()) std::abort();
    if (decoded != target && !nimbra::is_valid_utf8(decoded)) std::abort();
    return 0;
}
