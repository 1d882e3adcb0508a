// A day and a wall-clock time as their fields, with the zone a text wrote: what the date/time
// reader reads and what the date functions compute with.
#pragma once

#include <cstdint>
#include <optional>

namespace kivdb {

struct TimestampParts {
    std::int64_t year = 2000;
    std::int64_t month = 1;
    std::int64_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    // 0 .. 999,999; the date/time reader may leave 1,000,000 (a fraction that rounds to a whole
    // second), and a time of 24:00:00 or a 60th second, for its caller to carry.
    std::int64_t micro = 0;
    // Seconds east of UTC of the zone a text names, resolved at its wall clock; nothing when it
    // names none (a TIMESTAMPTZ is then read in the session's zone).
    std::optional<std::int64_t> offset = std::nullopt;
};

}  // namespace kivdb
