// Dates and timestamps as PostgreSQL writes them to its client under a DateStyle output style
// other than ISO: SQL ("04/03/2024 10:00:00 CET"), German ("04.03.2024") and Postgres
// ("Mon 04 Mar 10:00:00 2024 CET"), each following the style's day order.
//
// Only what is answered to a client takes these forms: everything the server writes down and
// reads back (log records, dumps, stored texts) stays in ISO style (core/date_codec.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date_style.h"
#include "core/time_zone.h"

namespace kivdb {

// Days since 2000-01-01: "04/03/2024" (SQL, DMY), "03/04/2024" (SQL, MDY), "04.03.2024"
// (German), "04-03-2024" (Postgres, DMY); ISO style as format_date writes it. Years before 1
// are written as PostgreSQL does, counted back from 1 BC with " BC" after them.
std::string styled_date(std::int64_t days, DateStyle style);
// Microseconds since 2000-01-01 00:00:00: the date as styled_date writes it and the clock
// ("04/03/2024 10:00:00.5"); Postgres style "Mon Mar 04 10:00:00.5 2024" (DMY: "Mon 04 Mar …").
std::string styled_timestamp(std::int64_t micros, DateStyle style);
// An instant as styled_timestamp writes its wall clock in `zone`, followed by the zone's
// abbreviation there ("CET", "+02"); ISO style as format_timestamptz writes it.
std::string styled_timestamptz(std::int64_t utc_micros, DateStyle style, const TimeZone& zone);

// A result cell of the type `oid` (DATE, TIMESTAMP or TIMESTAMPTZ), written in ISO style as the
// engine answers every cell, rewritten in `style`, the TIMESTAMPTZ one in the session's zone:
// what a client is sent in text form. Nothing when the cell stays as it is: ISO style, another
// type, or a text that is not a date the styles write (a negative year).
std::optional<std::string> styled_cell(std::string_view cell, std::int32_t oid, DateStyle style);

}  // namespace kivdb
