// The DATE and TIMESTAMP codec of stored payloads: days / seconds since 2000-01-01 00:00:00.
//
// The calendar is the proleptic Gregorian one in both directions: dates before 2000 are
// negative payloads and render back to the same text. There is no time zone anywhere.
// Readers never fail; a malformed piece takes a fixed default (see each function).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/calendar.h"

namespace kivdb {

// "YYYY-MM-DD" to days since 2000-01-01. White space and surrounding quotes are trimmed; the
// text is split at "-": fewer than three pieces give 0; a bad year reads as 2000, a bad month
// or day as 1; months are clamped to 1..12, day 0 counts as 1, and a day past the month's end
// runs into the next month ("2024-02-31" equals "2024-03-02"). The day piece ends at the first
// white space or "T", so "2024-01-15 10:30" and "2024-01-15T10:30" both read as the 15th.
std::int64_t parse_date(std::string_view text);
// Days since 2000-01-01 to "YYYY-MM-DD" (years zero-padded to four digits; years after 9999
// print in full, years before 0 with a leading "-").
std::string format_date(std::int64_t days);

// A date as parse_date reads it, plus the time of day: the second word of the text (or what
// follows the "T" of an ISO text), split at ":"; hours and minutes count when both are there,
// then seconds, whose fraction is dropped. An unreadable piece adds nothing; no piece is
// range-checked; further words ("+02", "UTC") are ignored. Saturates at the 64-bit range.
std::int64_t parse_timestamp(std::string_view text);
// Seconds since 2000-01-01 00:00:00 to "YYYY-MM-DD HH:MM:SS".
std::string format_timestamp(std::int64_t seconds);

}  // namespace kivdb
