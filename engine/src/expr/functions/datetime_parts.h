// Dates and timestamps of expression values as their six fields: reading them from text with
// range checks, writing them back, and the calendar facts the date functions ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/timestamp_parts.h"
#include "core/value.h"

namespace kivdb::fn {

// The parts as the date/time reader gives them: the date functions' own record.
using kivdb::TimestampParts;

// Microseconds between the 1970 epoch of the parts and the 2000 one of stored payloads and zones.
inline constexpr std::int64_t kEpoch2000Micros = 946'684'800'000'000;

// The years a timestamp may have: enough for any calendar date, small enough that no sum of
// seconds can overflow.
inline constexpr std::int64_t kMinYear = -4713;
inline constexpr std::int64_t kMaxYear = 99999;

// Reads `text` as input of `type` (DATE, TIMESTAMP or TIMESTAMPTZ) as PostgreSQL reads it
// (core/datetime_input.h): ISO forms, month names, slashed and run-together dates, 'today',
// 'epoch' (1970-01-01 00:00:00+00) and the rest. A zone written in it is kept in `offset`, as
// its offset at that wall clock; a time past the day (24:00:00, a 60th second) is carried into
// the next. A DATE keeps its day alone. Refused with PostgreSQL's message in the type's words;
// 'infinity' and days outside years 1 to 99999 are refused too, as no value holds them.
Result<TimestampParts> read_datetime_parts(std::string_view text, ValueType type);

// The date and timestamp texts the engine's own values are written in, as the date functions
// and operators read their operands: "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.ffffff]]" or the same
// with "T" between date and time; blanks and single quotes around it are ignored. A trailing
// zone ("Z", "+02", "UTC", "Europe/Paris") is kept in `offset`, as its offset at that wall
// clock. Fields are checked: month 13 or 2023-02-29 are errors. Input of a date type is read
// by read_datetime_parts instead, which reads every form PostgreSQL reads.
Result<TimestampParts> parse_timestamp_parts(std::string_view text);

// `text` read as input of `type`, written out in the form the stored value's reader takes:
// the day, the wall clock, or for a TIMESTAMPTZ text that names its zone the instant at UTC
// ('epoch' as 1970-01-01 00:00:00+00); read_datetime_parts's error on failure.
Result<std::string> datetime_input_text(std::string_view text, ValueType type);

// Fields checked one by one, for MAKE_DATE and friends; the error names `what`
// ("date field value out of range: 2024-13-45").
Status check_date(const TimestampParts& p);
Status check_time(const TimestampParts& p);

std::string format_date_parts(const TimestampParts& p);  // YYYY-MM-DD
std::string format_time_parts(const TimestampParts& p);  // HH:MM:SS[.ffffff]
// YYYY-MM-DD HH:MM:SS[.ffffff], followed by the offset when the parts carry one.
std::string format_timestamp_parts(const TimestampParts& p);

// Microseconds since 1970-01-01 00:00:00 of the parts' wall-clock time (the offset not applied).
std::int64_t local_micros_of(const TimestampParts& p);
// The instant the parts name, in microseconds since 1970-01-01 00:00:00 UTC (a plain timestamp
// counts as UTC).
std::int64_t instant_micros_of(const TimestampParts& p);
TimestampParts parts_from_micros(std::int64_t micros);
// The instant of a TIMESTAMPTZ's parts: their offset applied, or without one their wall clock
// read in the session's zone (microseconds since 1970-01-01 UTC).
std::int64_t zoned_instant_micros_of(const TimestampParts& p);
// An instant as its wall clock in the session's zone, with the offset there.
TimestampParts session_parts_of(std::int64_t micros);
// An instant as a TIMESTAMPTZ text of the session's zone: "2024-05-01 15:45:06.5+02".
std::string format_instant(std::int64_t micros);

std::int64_t days_of(const TimestampParts& p);   // days since 1970-01-01
std::int64_t epoch_of(const TimestampParts& p);  // seconds since 1970-01-01 00:00:00
TimestampParts parts_from_epoch(std::int64_t seconds);
// Epoch seconds within the years above, or the "timestamp out of range" error.
Result<TimestampParts> parts_from_epoch_checked(std::int64_t seconds);

std::int64_t weekday_of(const TimestampParts& p);   // 0 Sunday .. 6 Saturday
std::int64_t day_of_year(const TimestampParts& p);  // 1 .. 366
// ISO 8601 week number and its year (weeks begin on Monday; week 1 holds January 4).
std::int64_t iso_week(const TimestampParts& p);
std::int64_t iso_year(const TimestampParts& p);

// The current time in UTC, to the microsecond, as a TIMESTAMPTZ's parts: the instant pinned
// for the running statement (core/statement_clock.h), else the system clock's.
TimestampParts clock_now();
// The system clock's time, read now, whatever the statement pinned (clock_timestamp()).
TimestampParts wall_clock_now();

}  // namespace kivdb::fn
