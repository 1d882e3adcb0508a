// UTC calendar arithmetic without the C library's time zone state.
#include "persistence/utc_time.h"

#include <algorithm>
#include <chrono>

#include "core/calendar.h"

namespace kivdb {

// Turns seconds into a calendar day and a time of day and clamps only the day at the top, so 03:00
// on 10001-01-01 prints as 10000-12-31 03:00:00.
std::string format_unix_timestamp(std::int64_t seconds) {
    const std::int64_t last_day = days_from_civil(10'000, 12, 31);
    const EpochInstant instant = split_epoch_seconds(std::max<std::int64_t>(seconds, 0));
    return format_civil_timestamp(civil_from_days(std::min(instant.days, last_day)),
                                  instant.second_of_day);
}

std::uint64_t unix_now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A negative count cast to unsigned would wrap to a huge time.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace kivdb
