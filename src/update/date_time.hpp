#pragma once
// RFC 3339 date-times, as the update manifest's `pub_date` carries them.

#include <cstdint>
#include <string_view>

#include "common/result.hpp"

namespace nimbra::update {

struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;  // 60 only for a leap second
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0;  // east of UTC; "Z" is 0

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Reads `full-date "T" full-time` of RFC 3339 (section 5.6), "T" and "Z" in
// either case. The error text says what is wrong, without a prefix.
[[nodiscard]] Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace nimbra::update
