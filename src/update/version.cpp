/*
 * Reads version text strictly into numbers and identifier lists, writes it back and puts two
 * versions in order. Parsing moves one position from left to right: the helpers take it by
 * reference and, on success, leave it on the first character they did not consume, so
 * parse_version can decide what comes next. Comparison goes from major down to build metadata and
 * stops at the first difference. Identifiers stay text, so numeric ones of any length can be
 * compared.
 */
#include "update/version.hpp"

#include <algorithm>

#include "update/messages.hpp"

namespace nimbra::update {
namespace {

// Plain ASCII ranges, so neither the locale nor a byte above 127 can make something count as a
// digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
    // all_of is true for an empty range, hence the separate test.
    return !identifier.empty() && std::ranges::all_of(identifier, is_digit);
}

// One of major, minor, patch: digits without a leading zero, fitting 64 bits.
Result<std::uint64_t> parse_number(std::string_view text, std::size_t& pos, const char* what) {
    const std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    if (pos == start) return fail(ErrorKind::invalid_input, number_expected_message(what, start));
    const auto digits = text.substr(start, pos - start);
    // "0" alone is allowed; "01" is not.
    if (digits.size() > 1 && digits[0] == '0')
        return fail(ErrorKind::invalid_input, number_leading_zero_message(what, start));
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. At
        // 1844674407370955161 a next digit 5 still fits, giving 18446744073709551615, but a 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return fail(ErrorKind::invalid_input, number_too_large_message(what, start));
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated identifiers up to `stop` (or the end). Pre-release numbers
// may not have leading zeros; build metadata numbers may.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::size_t& pos, char stop,
                                                   bool pre_release) {
    std::vector<std::string> identifiers;
    while (true) {
        const std::size_t start = pos;
        while (pos < text.size() && is_identifier_char(text[pos])) ++pos;
        const auto identifier = text.substr(start, pos - start);
        const char* part = pre_release ? "pre-release" : "build metadata";
        // Catches "1.2.3-", "1.2.3-a..b" and a trailing dot alike, because each dot must be
        // followed by an identifier.
        if (identifier.empty()) return fail(ErrorKind::invalid_input, empty_identifier_message(part, start));
        if (pre_release && is_numeric(identifier) && identifier.size() > 1 && identifier[0] == '0')
            return fail(ErrorKind::invalid_input, pre_release_leading_zero_message(start));
        identifiers.emplace_back(identifier);
        // Leaves pos on the stop character, not past it, so parse_version still sees the "+".
        if (pos == text.size() || text[pos] == stop) return identifiers;
        if (text[pos] != '.')
            return fail(ErrorKind::invalid_input, unexpected_character_message(text[pos], pos));
        ++pos;
    }
}

// Compares two numeric identifiers without overflow: no leading zeros in
// pre-release, but build metadata may have them, so strip those first.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // "0" and "000" both become empty, which is shorter than any other number.
    const auto strip = [](std::string_view s) {
        const auto first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    a = strip(a);
    b = strip(b);
    // Without leading zeros the longer text is the larger number ("10" over "9"), and at equal
    // length byte order is numeric order.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) return compare_numeric(a, b);
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// The first differing identifier decides; if there is none, the shorter list comes first, so
// "alpha" precedes "alpha.1".
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (const auto order = compare_identifier(a[i], b[i]); order != 0) return order;
    return a.size() <=> b.size();
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    if (text.empty()) return fail(ErrorKind::invalid_input, empty_version_message);
    Version version;
    std::size_t pos = 0;
    const char* names[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        NIMBRA_TRY(*fields[i], parse_number(text, pos, names[i]));
        if (i < 2) {
            // "1.2" fails here with pos 3, the end of the text.
            if (pos == text.size() || text[pos] != '.')
                return fail(ErrorKind::invalid_input, dot_expected_message(names[i], pos));
            ++pos;
        }
    }
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
        NIMBRA_TRY(version.pre_release, parse_identifiers(text, pos, '+', true));
    }
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        // The '\0' gives the build part no stop of its own, so a second "+" is an unexpected
        // character. A "-" here belongs to an identifier: "1.2.3+a-b" has no pre-release.
        NIMBRA_TRY(version.build, parse_identifiers(text, pos, '\0', false));
    }
    if (pos != text.size())
        return fail(ErrorKind::invalid_input, unexpected_character_message(text[pos], pos));
    return version;
}

std::string dotted_text(const Version& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    // An empty list adds nothing, not even its separator; {"rc", "1"} becomes "-rc.1".
    const auto append = [&text](char separator, const std::vector<std::string>& identifiers) {
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
            text += i == 0 ? separator : '.';
            text += identifiers[i];
        }
    };
    append('-', version.pre_release);
    append('+', version.build);
    return text;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (const auto order = a.major <=> b.major; order != 0) return order;
    if (const auto order = a.minor <=> b.minor; order != 0) return order;
    if (const auto order = a.patch <=> b.patch; order != 0) return order;
    // A version without pre-release ranks above the same one with it.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Here both lists are empty or neither is. compare_lists alone would put an empty list first,
    // the reverse of the rule above.
    if (const auto order = compare_lists(a.pre_release, b.pre_release); order != 0) return order;
    return compare_lists(a.build, b.build);
}

}  // namespace nimbra::update
