/*
 * Converts between bytes and padded Base64 text in both directions. Decoding checks the whole text
 * before it builds any output: symbols first, then length, dropped bits and padding, so a refused
 * text never yields partial bytes. Each later check relies on the earlier ones having passed. Both
 * directions share one alphabet; the decoder's reverse table is derived from it at compile time,
 * so the two cannot drift apart.
 */
#include "update/base64.hpp"

#include <array>
#include <cstdint>

#include "update/messages.hpp"

namespace nimbra::update {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot clash with a real value, since those run from 0 to 63.
constexpr std::uint8_t not_in_alphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_in_alphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}
constexpr auto symbol_values = make_values();

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
    std::size_t data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == '=') --data_length;
    // "TWE=" gives three data symbols and a padding of 1.
    const std::size_t padding = text.size() - data_length;

    for (std::size_t i = 0; i < data_length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (symbol_values[byte] == not_in_alphabet)
            return fail(ErrorKind::invalid_input, base64_symbol_message(byte, i));
    }
    const std::size_t partial = data_length % 4;
    if (partial == 1) return fail(ErrorKind::invalid_input, base64_length_message(text.size()));
    if (partial != 0) {
        // Two symbols carry one byte (4 bits left over), three carry two (2 left).
        const std::uint8_t dropped_bits = partial == 2 ? 0x0F : 0x03;
        const auto last = static_cast<unsigned char>(text[data_length - 1]);
        // The table lookup needs no check here because the loop above refused foreign symbols. In
        // "TWF=" the last symbol F is 5, whose low two bits are 01, so it is refused; "TWE=" ends
        // in E, 4, and passes.
        if ((symbol_values[last] & dropped_bits) != 0)
            return fail(ErrorKind::invalid_input, base64_last_symbol_message(last, data_length - 1));
    }
    // The outer remainder turns the 4 of a full group into 0: partial 0, 2 and 3 want 0, 2 and 1
    // signs.
    if (padding != (4 - partial) % 4) return fail(ErrorKind::invalid_input, base64_padding_message);

    std::string bytes;
    bytes.reserve(data_length / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        // Bits already written out are never cleared: they shift off the top of the unsigned value
        // or are masked away below. Fewer than 8 bits wait between symbols, so 32 are ample.
        accumulator = (accumulator << 6) | symbol_values[static_cast<unsigned char>(text[i])];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    return bytes;
}

std::string base64_encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[(group >> shift) & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes stay zero, which gives the zero leftover bits the decoder insists
        // on. One byte 0x4D becomes 0x4D0000, read as 19 and 16: "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        text.push_back(rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=');
        text.push_back('=');
    }
    return text;
}

}  // namespace nimbra::update
