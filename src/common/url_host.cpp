/*
 * Turns the host text of a URL into its serialised form. Bracketed text is read as IPv6 into eight
 * 16-bit pieces and written back in short form. Outside the special schemes, other text is only
 * checked and percent-encoded. In them it is percent-decoded, checked as UTF-8, converted to an
 * ASCII domain and then, if its last label is a number, read as IPv4. That order matters: the
 * number test has to see the converted name. Failures come back as invalid_input results.
 */
#include "common/url_host.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "common/ascii.hpp"
#include "common/percent_encode.hpp"
#include "common/utf8.hpp"

namespace nimbra::url_host {
namespace {

using namespace std::string_view_literals;

// The ""sv literal keeps the NUL at its front.
constexpr auto forbidden_host_code_points = "\0\t\n\r #/:<>?@[\\]^|"sv;

// A domain has already been decoded, so beyond the host set it may hold neither a "%" nor the
// remaining control characters.
bool is_forbidden_domain_code_point(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '%' || forbidden_host_code_points.find(c) != std::string_view::npos;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns at least one part, so callers may use back() freely: "" gives one empty part, "a." gives
// "a" and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// An IPv4 number: decimal, octal after a leading 0, hexadecimal after 0x.
// Values past 2^32 are kept at 2^32 + 1, which every caller refuses anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    // "0x" with nothing after it leaves no digits and counts as 0. A lone "0" is too short for
    // either prefix and stays decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    constexpr std::uint64_t too_big = (std::uint64_t{1} << 32) + 1;
    std::uint64_t value = 0;
    for (const char c : input) {
        const int digit = hex_value(c);
        // hex_value takes a-f whatever the radix, so the digit is held against the radix too: "08"
        // is not a number.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        // Capping at each digit keeps the product well inside 64 bits however long the input is;
        // once at the cap, further digits leave it there.
        value = std::min(value * radix + static_cast<unsigned>(digit), too_big);
    }
    return value;
}

// Whether the domain's last label (a trailing dot aside) is a number, so
// that the host must be an IPv4 address.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    // All digits is enough even where ipv4_number fails, so "a.09" goes to parse_ipv4 and is
    // refused instead of passing as a name.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    return ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_on_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail(ErrorKind::invalid_input, "an IPv4 address has at most four parts");
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = ipv4_number(part);
        if (!number) return fail(ErrorKind::invalid_input, "an IPv4 address part is not a number");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail(ErrorKind::invalid_input, "an IPv4 address part is over 255");
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail(ErrorKind::invalid_input, "an IPv4 address is out of range");
    std::uint64_t address = numbers.back();
    // Earlier parts take the bytes from the top: in "1.2.3", 1 shifts by 24 and 2 by 16 while 3
    // stays lowest, giving 1.2.0.3.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

using Ipv6 = std::array<std::uint16_t, 8>;

// Gives -1 past the end, so the IPv6 reader can look at the next character without a bounds check
// of its own.
int char_at(std::string_view input, std::size_t at) {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
}

bool is_digit_at(std::string_view input, std::size_t at) { return at < input.size() && is_ascii_digit(input[at]); }

// One number of an IPv4 address inside an IPv6 address: decimal digits with
// no leading zero, at most 255.
std::optional<unsigned> read_ipv4_part(std::string_view input, std::size_t& at) {
    if (!is_digit_at(input, at)) return std::nullopt;
    std::optional<unsigned> part;
    while (is_digit_at(input, at)) {
        const auto digit = static_cast<unsigned>(input[at] - '0');
        // A further digit after a value of 0 means a leading zero, so "0" passes and "01" does
        // not.
        if (part && *part == 0) return std::nullopt;
        part = part ? *part * 10 + digit : digit;
        if (*part > 255) return std::nullopt;
        ++at;
    }
    return part;
}

// An IPv4 address in the last 32 bits: from `at` to the end of the input,
// into the two pieces from `piece` on.
bool read_embedded_ipv4(std::string_view input, std::size_t at, Ipv6& address, std::size_t& piece) {
    // The address needs two pieces, so the last place it can start is index 6.
    if (piece > 6) return false;
    int numbers_seen = 0;
    while (at < input.size()) {
        if (numbers_seen > 0) {
            if (input[at] != '.' || numbers_seen >= 4) return false;
            ++at;
        }
        const auto part = read_ipv4_part(input, at);
        if (!part) return false;
        // Two numbers share a piece, the first in the high byte: 192 then 168 gives 0xC0A8. This
        // counts on the piece being zero beforehand.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
    }
    return numbers_seen == 4;
}

struct HexPiece {
    std::uint16_t value = 0;
    std::size_t length = 0;
};

// Up to four hexadecimal digits.
HexPiece read_hex_piece(std::string_view input, std::size_t& at) {
    unsigned value = 0;
    std::size_t length = 0;
    // Stops after four digits; a fifth is left in place, where end_piece refuses it because it is
    // not a ':'.
    while (length < 4 && char_at(input, at) != -1 && hex_value(input[at]) >= 0) {
        value = value * 16 + static_cast<unsigned>(hex_value(input[at]));
        ++at;
        ++length;
    }
    return {static_cast<std::uint16_t>(value), length};
}

// After a piece comes the end of the input, or a ':' that more follows.
bool end_piece(std::string_view input, std::size_t& at) {
    if (char_at(input, at) == -1) return true;
    if (input[at] != ':') return false;
    ++at;
    // Refuses a single ':' at the end, as in "1:". In "1::" the second ':' is still there, left
    // for parse_ipv6 to read as the compression.
    return char_at(input, at) != -1;
}

// Moves the pieces read after the "::" at `compress` to the end, leaving
// zeros in their place.
void expand_compression(Ipv6& address, std::size_t compress, std::size_t piece) {
    // For "::1", compress is 1 and piece is 2, so one swap moves the 1 from index 1 to index 7.
    // Going from the last piece down keeps values intact when the old and new places overlap.
    std::size_t swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
        std::swap(address[piece], address[compress + swaps - 1]);
        --piece;
        --swaps;
    }
}

Result<Ipv6> parse_ipv6(std::string_view input) {
    const auto invalid = [] { return fail(ErrorKind::invalid_input, "invalid IPv6 address"); };
    Ipv6 address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    if (char_at(input, at) == ':') {
        if (at + 1 >= input.size() || input[at + 1] != ':') return invalid();
        at += 2;
        // The "::" itself uses up one zero piece, so `compress` is the index of the piece after
        // it.
        compress = ++piece;
    }
    while (char_at(input, at) != -1) {
        if (piece == 8) return invalid();
        if (input[at] == ':') {
            // With two "::" nobody could tell how many zeros each one stands for.
            if (compress) return invalid();
            ++at;
            compress = ++piece;
            continue;
        }
        const auto hex = read_hex_piece(input, at);
        if (char_at(input, at) == '.') {
            // The digits before the '.' were read as hexadecimal, so reading goes back by their
            // count and takes them as decimal. `at` stays where it was, which does no harm: the
            // IPv4 address must run to the end of the input.
            if (hex.length == 0 || !read_embedded_ipv4(input, at - hex.length, address, piece)) return invalid();
            break;
        }
        if (!end_piece(input, at)) return invalid();
        address[piece++] = hex.value;
    }
    // Without a "::" all eight pieces must have been written out.
    if (compress) {
        expand_compression(address, *compress, piece);
    } else if (piece != 8) {
        return invalid();
    }
    return address;
}

std::string serialise_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    // Starting at 1 leaves a single zero piece uncompressed, and the strict comparison below keeps
    // the first of two equal runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        i += run == 0 ? 1 : run;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before has already written its ':', so one more completes the "::":
            // 1:0:0:2:0:0:0:3 comes out as 1:0:0:2::3.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string hex;
        // Digits are added from the lowest up, without leading zeros; the test for an empty `hex`
        // makes a zero piece write one "0".
        for (unsigned v = address[i]; v != 0 || hex.empty(); v >>= 4) hex.insert(hex.begin(), digits[v & 0xF]);
        out += hex;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// A label with this prefix claims to be punycode already, so lower-casing is not enough and the
// name goes through libidn2.
bool starts_with_ascii_ace_prefix(std::string_view label) {
    return label.size() >= 4 && ascii_lower(label.substr(0, 4)) == "xn--";
}

// UTS #46 ToASCII with the URL Standard's options, through libidn2 for any
// name that needs more than lower-casing.
Result<std::string> domain_to_ascii(std::string_view domain) {
    const auto labels = split_on_dots(domain);
    const bool ascii =
        std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string result;
    if (ascii && std::none_of(labels.begin(), labels.end(), starts_with_ascii_ace_prefix)) {
        result = ascii_lower(domain);
    } else {
        // libidn2 reads up to a NUL; a NUL is a forbidden code point anyway.
        if (domain.find('\0') != std::string_view::npos)
            return fail(ErrorKind::invalid_input, "the host holds a forbidden code point");
        const std::string input(domain);
        char* output = nullptr;
        const int code =
            idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT | IDN2_ALABEL_ROUNDTRIP);
        // Takes the buffer over before the code is checked, so that it is freed on each return
        // path; a null pointer never reaches the deleter.
        const std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
        if (code != IDN2_OK || output == nullptr)
            return fail(ErrorKind::invalid_input,
                        std::string("invalid international domain name: ") + idn2_strerror(code));
        result = output;
    }
    if (result.empty()) return fail(ErrorKind::invalid_input, "the host is empty");
    // Tested on the converted name, after percent-decoding: "a%2Fb" arrives as "a/b" and is
    // refused here.
    if (std::any_of(result.begin(), result.end(), is_forbidden_domain_code_point))
        return fail(ErrorKind::invalid_input, "the host holds a forbidden code point");
    return result;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    if (input.find_first_of(forbidden_host_code_points) != std::string_view::npos)
        return fail(ErrorKind::invalid_input, "the host holds a forbidden code point");
    // With an empty set only controls and non-ASCII bytes are encoded. A "%" stays, so escapes
    // already in the host are not encoded twice.
    return percent_encode(input, "");
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool special) {
    // Tested before `special`, so an IPv6 address is read the same way in any scheme. "[]" gets as
    // far as parse_ipv6, which refuses it for having no pieces.
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2)
            return fail(ErrorKind::invalid_input, "an IPv6 address lacks its closing bracket");
        NIMBRA_TRY(const auto address, parse_ipv6(input.substr(1, input.size() - 2)));
        return serialise_ipv6(address);
    }
    if (!special) return parse_opaque_host(input);
    if (input.empty()) return fail(ErrorKind::invalid_input, "the host is empty");
    // Invalid UTF-8 would decode to U+FFFD, which no domain may hold.
    const auto domain = percent_decode(input, PlusSign::kept);
    if (!is_valid_utf8(domain)) return fail(ErrorKind::invalid_input, "the host is not UTF-8");
    NIMBRA_TRY(auto ascii, domain_to_ascii(domain));
    // Comes after decoding and conversion, so a number written with escapes is still seen:
    // "%3127.1" becomes 127.0.0.1.
    if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

}  // namespace nimbra::url_host
