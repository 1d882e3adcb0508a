// The DATE, TIMESTAMP and TIMESTAMPTZ codec of stored payloads: days / microseconds since
// 2000-01-01 00:00:00 (for TIMESTAMPTZ, of UTC), PostgreSQL's own resolution and epoch.
//
// The calendar is the proleptic Gregorian one in both directions: dates before 2000 are
// negative payloads and render back to the same text. Readers never fail; a malformed piece
// takes a fixed default (see each function).
#pragma once

#include <cstdint>
#include <optional>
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

inline constexpr std::int64_t kMicrosPerSecond = 1'000'000;
inline constexpr std::int64_t kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;

// A date as parse_date reads it, plus the time of day, in microseconds: the second word of the
// text (or what follows the "T" of an ISO text), split at ":"; hours and minutes count when
// both are there, then seconds with their fraction (rounded to the microsecond). An unreadable
// piece adds nothing; no piece is range-checked; a zone after the time ("+02", "UTC") is
// ignored, as a timestamp without time zone ignores it. Saturates at the 64-bit range.
std::int64_t parse_timestamp(std::string_view text);
// Microseconds since 2000-01-01 00:00:00 to "YYYY-MM-DD HH:MM:SS", followed by the fraction of
// a second without its trailing zeros (".5", ".123456") when there is one.
std::string format_timestamp(std::int64_t micros);

// A TIMESTAMPTZ text to its instant: the local time as parse_timestamp reads it, in the zone
// written after it (an offset, an abbreviation or a zone name), else in the session's zone
// (core/time_zone.h).
std::int64_t parse_timestamptz(std::string_view text);
// An instant as PostgreSQL shows it in the session's zone: its wall clock there, as
// format_timestamp writes it, followed by the offset ("+02", "+05:30", "+00:19:32").
std::string format_timestamptz(std::int64_t micros);

// The UTC offset, in seconds east of Greenwich, written after the time of a timestamp text:
// "+02", "-05:30", "+0530", "Z", "UTC" or "GMT"; nothing when the text carries no such offset.
std::optional<std::int64_t> timestamp_utc_offset(std::string_view text);
// "+02", "-05:30", "+05:30:15": an offset as PostgreSQL writes it after a TIMESTAMPTZ.
std::string format_utc_offset(std::int64_t offset_seconds);

// "HH:MM:SS" of a count of microseconds (hours may pass 24), with the fraction as in
// format_timestamp; the sign is the caller's.
std::string format_clock(std::uint64_t micros);
// A fraction of a second as written after the point ("5", "123456789"): microseconds, rounded
// half up at the seventh digit.
std::int64_t fraction_micros(std::string_view digits);

// The payload of a TIMESTAMP or INTERVAL cell of a file written when they held whole seconds,
// and which types those are (type codes as stored: TIMESTAMP and INTERVAL).
std::int64_t micros_from_whole_seconds(std::int64_t seconds);
bool holds_whole_seconds_before_micros(std::uint8_t type_code);

}  // namespace kivdb
