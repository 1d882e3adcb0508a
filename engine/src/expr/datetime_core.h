// Calendar helpers of expression texts: epoch timestamps, date texts and interval values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivdb {

// Seconds since 1970-01-01 00:00:00 UTC as YYYY-MM-DD HH:MM:SS (proleptic Gregorian; times
// before 1970 count backwards; the year is clamped to -9999..99999 so the text stays short).
std::string format_epoch_timestamp(std::int64_t seconds);

// A date text YYYY-MM-DD (blanks and quotes around it ignored) in days since 1970-01-01;
// parts that do not read count as year 2000, month 1, day 1.
std::int64_t parse_date_days(std::string_view text);

// The "##INTERVAL##{}##" value text of a number of seconds, and its reverse.
std::string interval_text(std::int64_t seconds);
bool is_interval_text(std::string_view value);
std::string_view interval_seconds_text(std::string_view value);

}  // namespace kivdb
