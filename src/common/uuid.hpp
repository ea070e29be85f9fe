#pragma once

#include <string>

namespace nimbra {

// A random version-4 UUID (RFC 9562 variant bits) from the operating system's
// random source, as 36 lower-case characters: 8-4-4-4-12 hexadecimal digits.
[[nodiscard]] std::string random_uuid_v4();

}  // namespace nimbra
