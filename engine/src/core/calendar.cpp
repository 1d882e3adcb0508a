// Proleptic Gregorian day counting (1970 epoch) and unsigned number readers.
#include "core/calendar.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/text_util.h"

namespace kivdb {

namespace {

// Indexed by month - 1: the days before the month modulo 7, less one from March on, because
// day_of_week counts January and February with the year before. March: 59 % 7 = 3, less one is 2.
constexpr std::array<std::int32_t, 12> kWeekdayOffsets = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
// Bound on years handed to days_from_civil; keeps the era arithmetic far from overflow.
constexpr std::int64_t kMaxYearMagnitude = std::int64_t{1} << 40;
// Bound on day counts handed to civil_from_days: far beyond any useful date, far below the
// point where the era arithmetic could overflow.
constexpr std::int64_t kMaxDayMagnitude = std::int64_t{1} << 50;

std::int32_t clamp_month(std::int32_t month) { return std::clamp(month, 1, 12); }

// Floor division for a positive divisor.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero, so a negative dividend with a remainder needs one less:
    // -1 / 400 is 0, but the floor is -1.
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Takes one optional plus sign and then digits only; an empty text, a lone "+" and a minus sign
// give nothing. max must be at least 9, or max - digit below would wrap.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so value never passes max. With max 255 and value 25, digit 5
        // passes (250 / 10 = 25) and digit 6 fails (249 / 10 = 24).
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

bool is_leap_year(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Slot 0 is a filler, so a month number from 1 to 12 is the index itself.
MonthLengths month_lengths(std::int64_t year) {
    return {0, 31, is_leap_year(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

// Month 13 gives the length of the whole year, and larger months count as 13; month 1 or less
// gives 0.
std::int32_t days_before_month(std::int32_t month, const MonthLengths& lengths) {
    const std::int32_t last = std::min(month, 13);
    std::int32_t sum = 0;
    for (std::int32_t m = 1; m < last; ++m) sum += lengths[static_cast<std::size_t>(m)];
    return sum;
}

// Howard Hinnant's days_from_civil, shifted so that months start in March.
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
    month = std::clamp<std::uint32_t>(month, 1, 12);
    year = std::clamp(year, -kMaxYearMagnitude, kMaxYearMagnitude);
    // January and February count as the end of the year before, which puts the leap day last in
    // its year.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // March is mp 0 and February 11. The fraction gives the days before the month: April, mp 1,
    // gives 155 / 5 = 31.
    const std::int64_t doy = (153 * mp + 2) / 5 + std::int64_t{day} - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01.
    // For 1970-01-01, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t z = std::clamp(days, -kMaxDayMagnitude, kMaxDayMagnitude) + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365. On the era's last day, 146096,
    // they leave 145999, which gives year 399; undivided by them it would come to 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of days_from_civil: day 30 gives 152 / 153 = 0, March, and day 31
    // gives 157 / 153 = 1, April.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Flooring keeps the second of the day non-negative before 1970: -1 becomes day -1, second 86399.
EpochInstant split_epoch_seconds(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, kSecondsPerDay);
    return {days, seconds - days * kSecondsPerDay};
}

std::string format_civil_timestamp(const CivilDate& date, std::int64_t second_of_day) {
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(second_of_day / 3'600),
                  static_cast<long long>(second_of_day % 3'600 / 60),
                  static_cast<long long>(second_of_day % 60));
    return text;
}

// The day may be zero, negative or past the month's end: 2024-03-00 is 2024-02-29. It is added
// outside days_from_civil, whose day is unsigned.
std::int64_t days_since_epoch(std::int32_t year, std::int32_t month, std::int32_t day) {
    // Day 1 of the month, then the day offset unchecked against the month's length.
    return days_from_civil(year, static_cast<std::uint32_t>(clamp_month(month)), 1) +
           (std::int64_t{day} - 1);
}

// Sunday is 0 and Saturday 6. For 1970-01-01, 1 + 1969 + 492 - 19 + 4 + 0 = 2447, and 2447 % 7 =
// 4, a Thursday.
std::int32_t day_of_week(std::int32_t year, std::int32_t month, std::int32_t day) {
    month = clamp_month(month);
    std::int64_t y = year;
    if (month <= 2) y -= 1;
    const std::int64_t n = std::int64_t{day} + y + floor_div(y, 4) - floor_div(y, 100) +
                           floor_div(y, 400) + kWeekdayOffsets[static_cast<std::size_t>(month - 1)];
    // The remainder of a negative sum is negative, so 7 is added before the second reduction.
    return static_cast<std::int32_t>(((n % 7) + 7) % 7);
}

std::optional<std::uint64_t> is_integer_literal(std::string_view text) {
    return read_unsigned(trim(text), std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const auto value = read_unsigned(trim(text), std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Unlike parse_u32, this doesn't trim, so " 5" gives nothing.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    return read_unsigned(text, std::numeric_limits<std::uint64_t>::max());
}

// The result is 0 both for a match on the first name and for no match, so the first entry doubles
// as the default.
std::size_t position_ignore_case(std::string_view name, std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (iequals_ascii(names[i], name)) return i;
    }
    return 0;
}

}  // namespace kivdb
