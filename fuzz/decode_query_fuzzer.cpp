// decode_query must read any address without reading out of bounds, and
// every key and value it gives must be valid UTF-8 (the page and the shell
// pass them on as text).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/query.hpp"
#include "common/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : nimbra::bridge::decode_query(url)) {
        if (!nimbra::is_valid_utf8(key) || !nimbra::is_valid_utf8(value)) std::abort();
        // Decoding never grows a component beyond three bytes per input byte
        // (one U+FFFD per invalid byte).
        if (key.size() + value.size() > 3 * size) std::abort();
    }
    return 0;
}
