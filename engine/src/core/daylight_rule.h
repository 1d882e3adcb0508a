// The daylight-saving time of a POSIX zone that names a daylight-saving part and no rule of its
// own ("est5edt", "abc-3def"): PostgreSQL keeps it from the second Sunday of March, 02:00
// standard time, to the first Sunday of November, 02:00 daylight-saving time, in every year.
#pragma once

#include <cstdint>

namespace kivdb {

// Seconds east of UTC, in standard and in daylight-saving time.
struct DaylightRule {
    std::int64_t standard = 0;
    std::int64_t daylight = 0;
};

// The offset in effect at an instant (microseconds since 2000-01-01 UTC).
std::int64_t daylight_rule_offset_at(const DaylightRule& rule, std::int64_t utc_micros);

// The offset of a wall-clock time (microseconds since 2000-01-01): a time the change skips or
// repeats takes the lesser offset, the one before a skip and after a repeat, as PostgreSQL
// reads it.
std::int64_t daylight_rule_offset_of_local(const DaylightRule& rule, std::int64_t local_micros);

}  // namespace kivdb
