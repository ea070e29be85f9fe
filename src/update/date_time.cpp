/*
 * Parses an RFC 3339 date and time strictly from left to right. A small cursor class hands out
 * digits and separators, and the first one that does not fit ends the parse with its error. Text
 * that stops early, holds a wrong character, goes on too long or names an impossible value each
 * gets its own message. The date and clock ranges are checked only once the whole text has been
 * read, so a fault in the form is reported before a fault in those values.
 */
#include "update/date_time.hpp"

#include <string>

#include "update/messages.hpp"

namespace nimbra::update {
namespace {

// 2000 and 2024 are leap years, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// A cursor over the text, which the caller must keep alive because only a view is held. The
// position moves past accepted characters only.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Exactly `count` decimal digits.
    Result<int> digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ == text_.size()) return fail(ErrorKind::invalid_input, date_too_short_message);
            const char c = text_[pos_];
            if (c < '0' || c > '9') return fail(ErrorKind::invalid_input, date_invalid_characters_message);
            value = value * 10 + (c - '0');
            ++pos_;
        }
        return value;
    }

    // A zero `alternative` means there is none, so a zero byte in the text is not taken for a
    // match.
    Result<void> expect(char wanted, char alternative = '\0') {
        if (pos_ == text_.size()) return fail(ErrorKind::invalid_input, date_too_short_message);
        const char c = text_[pos_];
        if (c != wanted && (alternative == '\0' || c != alternative))
            return fail(ErrorKind::invalid_input, date_invalid_characters_message);
        ++pos_;
        return {};
    }

    [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
    // At the end it gives a zero character, which fails every digit and sign comparison, so
    // callers can test it without a bounds check. They ask `at_end` to tell a short text from a
    // wrong character.
    [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }
    // Does not check for the end: call it only after `peek` has shown a character.
    void skip() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads the digits after the point, at least one, as nanoseconds. For ".5" the loop leaves 5 and
// the padding multiplies it by ten eight times, giving 500000000.
Result<std::uint32_t> read_fraction(Reader& reader) {
    if (reader.peek() < '0' || reader.peek() > '9')
        return fail(ErrorKind::invalid_input,
                    reader.at_end() ? date_too_short_message : date_invalid_characters_message);
    std::uint32_t nanosecond = 0;
    int digits = 0;
    while (reader.peek() >= '0' && reader.peek() <= '9') {
        // Digits beyond nanoseconds are read and dropped.
        if (digits < 9) nanosecond = nanosecond * 10 + static_cast<std::uint32_t>(reader.peek() - '0');
        ++digits;
        reader.skip();
    }
    // Does nothing once nine or more digits were read.
    for (; digits < 9; ++digits) nanosecond *= 10;
    return nanosecond;
}

// Gives the offset in signed minutes, with Z as 0: "-05:30" is 5 * 60 + 30 negated, -330. Its
// range is checked here, ahead of the other fields.
Result<int> read_offset(Reader& reader) {
    const char sign = reader.peek();
    if (sign == 'Z' || sign == 'z') {
        reader.skip();
        return 0;
    }
    if (sign != '+' && sign != '-')
        return fail(ErrorKind::invalid_input,
                    reader.at_end() ? date_too_short_message : date_invalid_characters_message);
    reader.skip();
    NIMBRA_TRY(const int hours, reader.digits(2));
    NIMBRA_TRY_VOID(reader.expect(':'));
    NIMBRA_TRY(const int minutes, reader.digits(2));
    if (hours > 23 || minutes > 59) return fail(ErrorKind::invalid_input, date_out_of_range_message);
    const int offset = hours * 60 + minutes;
    return sign == '-' ? -offset : offset;
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
    Reader reader(text);
    DateTime value;
    NIMBRA_TRY(value.year, reader.digits(4));
    NIMBRA_TRY_VOID(reader.expect('-'));
    NIMBRA_TRY(value.month, reader.digits(2));
    NIMBRA_TRY_VOID(reader.expect('-'));
    NIMBRA_TRY(value.day, reader.digits(2));
    NIMBRA_TRY_VOID(reader.expect('T', 't'));
    NIMBRA_TRY(value.hour, reader.digits(2));
    NIMBRA_TRY_VOID(reader.expect(':'));
    NIMBRA_TRY(value.minute, reader.digits(2));
    NIMBRA_TRY_VOID(reader.expect(':'));
    NIMBRA_TRY(value.second, reader.digits(2));
    // The fraction is optional, but a point with no digit after it is an error.
    if (reader.peek() == '.') {
        reader.skip();
        NIMBRA_TRY(value.nanosecond, read_fraction(reader));
    }
    NIMBRA_TRY(value.offset_minutes, read_offset(reader));
    if (!reader.at_end()) return fail(ErrorKind::invalid_input, date_trailing_message);

    // The month is tested first because `days_in_month` relies on it. 2024-02-30 fails against 29
    // days. A second of 60 is let through for leap seconds, in any minute.
    if (value.month < 1 || value.month > 12 || value.day < 1 ||
        value.day > days_in_month(value.year, value.month) || value.hour > 23 || value.minute > 59 ||
        value.second > 60)
        return fail(ErrorKind::invalid_input, date_out_of_range_message);
    return value;
}

}  // namespace nimbra::update
