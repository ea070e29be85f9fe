#include "common/uuid.hpp"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace nimbra {

std::string random_uuid_v4() {
    // sodium_init is idempotent and thread-safe; without it randombytes may
    // fall back to a user-space generator on some builds.
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10

    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace nimbra
