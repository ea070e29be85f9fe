/*
 * Encodes bytes as %XX and decodes them again, each in a single pass over the text.
 */
#include "common/percent_encode.hpp"

namespace nimbra {
namespace {

bool is_c0_control_or_not_printable_ascii(unsigned char c) { return c < 0x20 || c > 0x7E; }

// The value of one hexadecimal digit, or -1.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that bytes from 0x80 up compare as large values and index `digits`
        // correctly: 0xC3 gives digits[12] and digits[3], "C3".
        const auto c = static_cast<unsigned char>(ch);
        if (is_c0_control_or_not_printable_ascii(c) || set.find(ch) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string percent_encode_unreserved(std::string_view text) { return percent_encode(text, reserved_ascii_set); }

std::string percent_decode(std::string_view text, PlusSign plus) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text, so a "%4" at its end is copied as it is.
        const int high = c == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (low >= 0) {
            bytes.push_back(static_cast<char>(high * 16 + low));
            // Skips the two digits, so decoded output is not read again: "%2541" becomes "%41",
            // not "A". Likewise "%2B" gives "+" even when a plain "+" means a space.
            i += 2;
        } else if (c == '+' && plus == PlusSign::space) {
            bytes.push_back(' ');
        } else {
            bytes.push_back(c);
        }
    }
    return bytes;
}

}  // namespace nimbra
