// Date, time and timestamp input as PostgreSQL 15 reads it under each DateStyle order: the text
// is cut into fields (numbers, dates, times, zones, words), and the fields are read in order,
// each deciding what it is from what came before, step by step as PostgreSQL decides. Clients
// send texts written for PostgreSQL ('2024-02-29 +00' from pgjdbc, 'Feb 29 2024', '20240229',
// '1/2/2024', 'today'), so a text reads to the same fields, or is refused with the same
// message, as it is there.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/date_style.h"
#include "core/result.h"
#include "core/timestamp_parts.h"

namespace kivdb {

// Whose input the text is: DATE, TIMESTAMP and TIMESTAMPTZ read a day with an optional time
// and zone; TIME reads a time of day, with a day or a zone it then ignores.
enum class DateTimeInput : std::uint8_t { Date, Timestamp, TimestampTz, Time };

// A day and a wall-clock time, or one of the values that name no day.
enum class DateTimeSpecial : std::uint8_t { None, Epoch, Infinity, MinusInfinity };

struct DateTimeFields {
    TimestampParts parts;
    DateTimeSpecial special = DateTimeSpecial::None;
};

// Reads `text` as `input`. A time of day (DateTimeInput::Time) always has an offset: the zone
// written (a name at the day written), else the session's at that day or today. The fields are
// checked as PostgreSQL checks them, so a time may stand at 24:00:00 or at a 60th second, and a
// time written run together ("256199") is not checked at all: the caller carries what passes the
// day. Refused with PostgreSQL's message: "invalid input syntax for type date: "…"" (22007),
// "date/time field value out of range: "…"" (22008), "time zone displacement out of range: "…""
// (22009) or "time zone "…" not recognized" (22023). 'now', 'today', 'tomorrow' and 'yesterday'
// read the statement's instant in the session's zone. Ambiguous numbers ("04/03/2024", "04/03/05")
// are placed by the bound session's DateStyle order.
Result<DateTimeFields> read_datetime(std::string_view text, DateTimeInput input);
// As above, in the given order.
Result<DateTimeFields> read_datetime(std::string_view text, DateTimeInput input, DateOrder order);

}  // namespace kivdb
