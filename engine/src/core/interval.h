// INTERVAL values as whole seconds: reading interval text and rendering it in words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivdb {

// Reads an interval text into seconds. Never fails. White space and surrounding single and
// double quotes are trimmed; then:
//   "90"            a bare signed integer is seconds;
//   "1:30[:15]"     with ":" and no blank, hours:minutes[:seconds];
//   "2 days 3 hrs"  otherwise blank-separated pairs of a signed number and a unit, summed.
// Units (any case, a trailing "s" dropped): yr/year, mon/month, wk/week, day, hr/hour,
// min/minute; anything else counts as seconds. An unreadable number counts 0; fractions
// ("1.5 hours") are honoured and rounded to the second; sums saturate at the 64-bit range.
std::int64_t parse_interval_seconds(std::string_view text);

// "1 day 1 hour 1 min 1 sec", "2 days", "0 secs"; a negative interval gives "-30 secs".
std::string format_interval(std::int64_t seconds);

}  // namespace kivdb
