// Julian day numbers and ISO 8601 weeks by integer formulas that take any year, month and day,
// so that an interval's fields (negative months, zero days) give the numbers a template shows
// for them as well as a calendar day does.
#pragma once

#include <cstdint>

namespace kivdb::fn {

// The Julian day of a proleptic Gregorian date (2000-01-01 is 2451545).
constexpr std::int64_t julian_day(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month > 2) {
        month += 1;
        year += 4800;
    } else {
        month += 13;
        year += 4799;
    }
    const std::int64_t century = year / 100;
    return year * 365 - 32167 + year / 4 - century + century / 4 + 7834 * month / 256 + day;
}

// 0 for Sunday .. 6 for Saturday.
constexpr std::int64_t julian_weekday(std::int64_t julian) {
    const std::int64_t d = (julian + 1) % 7;
    return d < 0 ? d + 7 : d;
}

// The Julian day that begins ISO week 1 of `year`: the Monday on or before January 4.
constexpr std::int64_t iso_year_start(std::int64_t year) {
    const std::int64_t jan4 = julian_day(year, 1, 4);
    return jan4 - julian_weekday(jan4 - 1);
}

// The ISO year holding the date, and the date's week and day of that year.
constexpr std::int64_t iso_year_of(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t julian = julian_day(year, month, day);
    if (julian < iso_year_start(year)) return year - 1;
    if ((julian - iso_year_start(year)) / 7 + 1 >= 52 && julian >= iso_year_start(year + 1))
        return year + 1;
    return year;
}

constexpr std::int64_t iso_week_of(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t julian = julian_day(year, month, day);
    return (julian - iso_year_start(iso_year_of(year, month, day))) / 7 + 1;
}

constexpr std::int64_t iso_day_of_year(std::int64_t year, std::int64_t month, std::int64_t day) {
    return julian_day(year, month, day) - iso_year_start(iso_year_of(year, month, day)) + 1;
}

}  // namespace kivdb::fn
