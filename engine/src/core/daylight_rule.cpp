// Daylight-saving time of POSIX zones without rules of their own.
#include "core/daylight_rule.h"

#include <algorithm>

#include "core/calendar.h"
#include "core/date_codec.h"
#include "core/saturating_math.h"

namespace kivdb {

namespace {

constexpr std::int64_t kDaysTo2000 = 10'957;
constexpr std::int64_t kChangeSecond = 2 * 3'600;  // 02:00 on the clock in effect before it
constexpr std::int64_t kThursday = 4;              // 1970-01-01

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// The `nth` Sunday of `month` in `year`, as days since 1970.
std::int64_t nth_sunday(std::int64_t year, std::uint32_t month, std::int64_t nth) {
    const std::int64_t first = days_from_civil(year, month, 1);
    const std::int64_t weekday = (first + kThursday) % 7;  // 0 Sunday
    return first + (7 - weekday) % 7 + 7 * (nth - 1);
}

}  // namespace

std::int64_t daylight_rule_offset_at(const DaylightRule& rule, std::int64_t utc_micros) {
    const std::int64_t local_seconds =
        floor_div(utc_micros, kMicrosPerSecond) + kDaysTo2000 * kSecondsPerDay + rule.standard;
    const std::int64_t year = civil_from_days(floor_div(local_seconds, kSecondsPerDay)).year;
    const std::int64_t utc_seconds = local_seconds - rule.standard;
    const std::int64_t starts =
        nth_sunday(year, 3, 2) * kSecondsPerDay + kChangeSecond - rule.standard;
    const std::int64_t ends =
        nth_sunday(year, 11, 1) * kSecondsPerDay + kChangeSecond - rule.daylight;
    return utc_seconds >= starts && utc_seconds < ends ? rule.daylight : rule.standard;
}

std::int64_t daylight_rule_offset_of_local(const DaylightRule& rule, std::int64_t local_micros) {
    const auto reads_as = [&](std::int64_t offset) {
        const std::int64_t utc = saturating_add(local_micros, -offset * kMicrosPerSecond);
        return daylight_rule_offset_at(rule, utc) == offset;
    };
    const bool standard = reads_as(rule.standard);
    const bool daylight = reads_as(rule.daylight);
    if (standard != daylight) return standard ? rule.standard : rule.daylight;
    return std::min(rule.standard, rule.daylight);
}

}  // namespace kivdb
