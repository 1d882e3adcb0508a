// Calendar arithmetic of expression texts: interval seconds, epoch timestamps and day counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivdb {

// An interval text in seconds: a plain integer, H:M:S, or "<n> <unit>" pairs (a month is 30
// days, a year 365). Never fails: what does not read counts 0; sums saturate at the 64-bit
// range instead of overflowing.
std::int64_t parse_interval_seconds(std::string_view text);

// Seconds since 1970-01-01 00:00:00 UTC as YYYY-MM-DD HH:MM:SS (proleptic Gregorian; times
// before 1970 count backwards; the year is clamped to -9999..99999 so the text stays short).
std::string format_epoch_timestamp(std::int64_t seconds);

// Days from 1970-01-01 to a proleptic Gregorian date; months and days out of their range
// are carried into the following months and years.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// A date text YYYY-MM-DD (blanks and quotes around it ignored) in days since 1970-01-01;
// parts that do not read count as year 2000, month 1, day 1.
std::int64_t parse_date_days(std::string_view text);

// The "##INTERVAL##{}##" value text of a number of seconds, and its reverse.
std::string interval_text(std::int64_t seconds);
bool is_interval_text(std::string_view value);
std::string_view interval_seconds_text(std::string_view value);

}  // namespace kivdb
