// Daylight-saving time by a POSIX TZ rule: the rule a tz database file ends with, which goes on
// past the transitions it lists ("<-04>4<-03>,M9.1.6/24,M4.1.6/24"), and the default rule of a
// POSIX zone text that names a daylight-saving part and no rule ("est5edt", "abc-3def"), which
// PostgreSQL keeps from the second Sunday of March, 02:00 standard time, to the first Sunday of
// November, 02:00 daylight-saving time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kivdb {

// When the clock changes: the `week`th `weekday` (0 Sunday; week 5 the last) of `month`, at
// `second` of that day (it may pass 24 hours or fall below 0) in the time in effect before.
struct ChangeDay {
    std::int64_t month = 3;
    std::int64_t week = 2;
    std::int64_t weekday = 0;
    std::int64_t second = 7'200;
};

// Seconds east of UTC, in standard and in daylight-saving time, and when each begins; the same
// offset twice is a zone without daylight-saving time.
struct DaylightRule {
    std::int64_t standard = 0;
    std::int64_t daylight = 0;
    ChangeDay starts{3, 2, 0, 7'200};
    ChangeDay ends{11, 1, 0, 7'200};
};

// The rule of a POSIX TZ text with its change days written as "Mm.w.d[/time]", or without
// daylight-saving time; nothing for any other text.
std::optional<DaylightRule> posix_tz_rule(std::string_view text);

// The offset in effect at an instant (microseconds since 2000-01-01 UTC).
std::int64_t daylight_rule_offset_at(const DaylightRule& rule, std::int64_t utc_micros);

// The offset of a wall-clock time (microseconds since 2000-01-01): a time the change skips or
// repeats takes the lesser offset, the one before a skip and after a repeat, as PostgreSQL
// reads it.
std::int64_t daylight_rule_offset_of_local(const DaylightRule& rule, std::int64_t local_micros);

}  // namespace kivdb
