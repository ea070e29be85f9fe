#include "common/utf8.hpp"

#include <cstdint>

namespace nimbra {
namespace {

void append_code_point(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr std::uint32_t replacement = 0xFFFD;

// A multi-byte sequence being read: its code point so far, how many
// continuation bytes it needs and has seen, and the range the next one must be in.
struct Sequence {
    std::uint32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
};

// Starts `sequence` at the lead byte `byte` (0x80 or above); false, leaving
// it untouched, when the byte cannot start one.
bool start_sequence(unsigned byte, Sequence& sequence) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        sequence.needed = 1;
        sequence.code_point = byte & 0x1F;
        return true;
    }
    if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) sequence.lower = 0xA0;
        if (byte == 0xED) sequence.upper = 0x9F;
        sequence.needed = 2;
        sequence.code_point = byte & 0x0F;
        return true;
    }
    if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) sequence.lower = 0x90;
        if (byte == 0xF4) sequence.upper = 0x8F;
        sequence.needed = 3;
        sequence.code_point = byte & 0x07;
        return true;
    }
    return false;
}

// The WHATWG UTF-8 decoder. `emit` gets each code point with the bytes it
// came from, [begin, end); `on_error` is told about each maximal invalid
// subpart the same way, and returning false from it stops the decoding early.
template <class Emit, class OnError>
void decode_utf8(std::string_view bytes, Emit emit, OnError on_error) {
    Sequence sequence;
    std::size_t begin = 0;  // where the sequence being read started
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        if (sequence.needed == 0) {
            begin = i;
            if (byte <= 0x7F) {
                emit(byte, i, i + 1);
            } else if (!start_sequence(byte, sequence) && !on_error(i, i + 1)) {
                return;
            }
            continue;
        }
        if (byte < sequence.lower || byte > sequence.upper) {
            sequence = Sequence{};
            if (!on_error(begin, i)) return;
            --i;  // the byte starts over as the first of a new sequence
            continue;
        }
        sequence.lower = 0x80;
        sequence.upper = 0xBF;
        sequence.code_point = (sequence.code_point << 6) | (byte & 0x3F);
        if (++sequence.seen == sequence.needed) {
            emit(sequence.code_point, begin, i + 1);
            sequence = Sequence{};
        }
    }
    if (sequence.needed != 0) on_error(begin, bytes.size());
}

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    bool valid = true;
    decode_utf8(
        bytes, [](std::uint32_t, std::size_t, std::size_t) {},
        [&](std::size_t, std::size_t) { valid = false; return false; });
    return valid;
}

std::string utf8_decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    decode_utf8(
        bytes, [&](std::uint32_t cp, std::size_t, std::size_t) { append_code_point(out, cp); },
        [&](std::size_t, std::size_t) { append_code_point(out, replacement); return true; });
    return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    // The kept bytes run from the first character that is not white space to
    // the end of the last one.
    std::size_t begin = text.size();
    std::size_t end = 0;
    const auto keep = [&](std::size_t from, std::size_t to) {
        if (begin == text.size()) begin = from;
        end = to;
    };
    decode_utf8(
        text,
        [&](std::uint32_t cp, std::size_t from, std::size_t to) {
            if (!is_white_space(cp)) keep(from, to);
        },
        [&](std::size_t from, std::size_t to) { keep(from, to); return true; });
    if (end <= begin) return text.substr(text.size());
    return text.substr(begin, end - begin);
}

}  // namespace nimbra
