/*
 * Folds a copy of the text byte by byte, keeping its length.
 */
#include "common/ascii.hpp"

namespace nimbra {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace nimbra
