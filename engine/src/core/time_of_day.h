// TIME (without time zone) values: microseconds since midnight, read from text and written back
// as PostgreSQL reads and writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date_codec.h"
#include "core/result.h"

namespace kivdb {

// The largest time of day: 24:00:00, which PostgreSQL keeps apart from 00:00:00.
inline constexpr std::int64_t kLastTimeOfDay = kMicrosPerDay;

// Reads a TIME text as PostgreSQL does (core/datetime_input.h): "13:45", "13:45:06.123456",
// "1:45 pm", "1345", "134506", "T13:45", "allballs", "now", a date before the time
// ("2024-01-01 13:45") and a zone after it ("13:45+02", ignored); fractions round to the
// microsecond, half to even; "24:00:00" is kept and a 60th second carried. Refused with
// PostgreSQL's message ("date/time field value out of range: "…"", "invalid input syntax for
// type time: "…"").
Result<std::int64_t> parse_time_of_day(std::string_view text);

// "HH:MM:SS", followed by the fraction of a second without its trailing zeros.
std::string format_time_of_day(std::int64_t micros);

// The microseconds of a TIME as written by format_time_of_day ("13:45:06.5"), read without the
// full reader; nothing for a text of any other shape.
std::optional<std::int64_t> time_text_micros(std::string_view text);

// A count of microseconds brought into one day (0 ≤ result < 24:00:00), as time ± interval
// wraps around midnight.
std::int64_t wrap_time_of_day(std::int64_t micros);

}  // namespace kivdb
