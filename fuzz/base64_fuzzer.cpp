// The strict decoder accepts exactly one text per byte string: whatever it
// decodes encodes back to the same text, and every encoding decodes back.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbra::update;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto decoded = base64_decode(input)) {
        if (base64_encode(*decoded) != input) std::abort();
    } else if (decoded.error().message.empty()) {
        std::abort();
    }

    const auto encoded = base64_encode(input);
    const auto back = base64_decode(encoded);
    if (!back || *back != input) std::abort();
    return 0;
}
