// Proleptic Gregorian calendar arithmetic and unsigned number readers for computed answers.
//
// These helpers count days from 1970-01-01 and serve date functions and statement parsing;
// stored DATE and TIMESTAMP payloads count from 2000-01-01 and live in core/date_codec.h.
// Every helper is pure and total: out-of-range months are clamped to 1..12, and day counts
// before the epoch are negative.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivdb {

inline constexpr std::int64_t kSecondsPerDay = 86'400;

// Entry 0 is 0; entries 1..12 are the lengths of January..December of that year.
using MonthLengths = std::array<std::int32_t, 13>;

bool is_leap_year(std::int64_t year);
MonthLengths month_lengths(std::int64_t year);

// Days of the months before month m (sum of entries 1..m-1); 0 when m is below 2, and the
// whole year's days when m is above 12.
std::int32_t days_before_month(std::int32_t month, const MonthLengths& lengths);

// Days from 1970-01-01 to the given civil date (negative before it). The day is not
// checked against the month: day 0 is the day before the first, day 32 runs into the next
// month. Months outside 1..12 are clamped.
std::int64_t days_since_epoch(std::int32_t year, std::int32_t month, std::int32_t day);

// 0 for Sunday to 6 for Saturday. Months outside 1..12 are clamped.
std::int32_t day_of_week(std::int32_t year, std::int32_t month, std::int32_t day);

// A civil date; `year` is astronomical (year 0 is 1 BC).
struct CivilDate {
    std::int64_t year = 1970;
    std::uint32_t month = 1;
    std::uint32_t day = 1;
};

// Days since 1970-01-01 of a civil date (month clamped to 1..12, day unchecked), and its
// inverse. Years are clamped to +-2^40 and day counts to +-2^50 so that no arithmetic can
// overflow; within those bounds both are exact.
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day);
CivilDate civil_from_days(std::int64_t days);

// A count of seconds since 1970-01-01 00:00:00 as the day it falls on (days since the epoch,
// negative before it) and the second within that day (0..86399).
struct EpochInstant {
    std::int64_t days = 0;
    std::int64_t second_of_day = 0;
};
EpochInstant split_epoch_seconds(std::int64_t seconds);

// "YYYY-MM-DD HH:MM:SS", the year written with at least four digits.
std::string format_civil_timestamp(const CivilDate& date, std::int64_t second_of_day);

// Unsigned decimal readers: an optional "+", then ASCII digits only, within the width.
// `is_integer_literal` and `parse_u32` trim Unicode white space first; `parse_u64` does not.
std::optional<std::uint64_t> is_integer_literal(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// Position of the first entry equal to `name` in any case (ASCII), or 0 when none is.
// Position 0 and "absent" deliberately coincide: callers use 0 as their default choice.
std::size_t position_ignore_case(std::string_view name, std::span<const std::string_view> names);

}  // namespace kivdb
