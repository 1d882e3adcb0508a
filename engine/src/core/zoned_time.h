// TIME WITH TIME ZONE (timetz) values: a time of day and the UTC offset it was written with,
// read, written and ordered as PostgreSQL's timetz_in, timetz_out and timetz_cmp do. A stored
// value keeps its payload as the text format_zoned_time writes, so equal values share one text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

struct ZonedTime {
    std::int64_t micros = 0;  // since midnight, 0 to 24:00:00
    std::int64_t offset = 0;  // seconds east of UTC
};

// Reads a timetz text as PostgreSQL does: a time of day as TIME reads it ("10:00",
// "1:45 pm", "allballs") with an optional zone ("+02", "-05:30", "PST", a zone name after a
// day); without one the session zone's offset on the day written, else today. Refused with
// PostgreSQL's message ("invalid input syntax for type time with time zone: "…"", "date/time
// field value out of range: "…"", "time zone displacement out of range: "…"").
Result<ZonedTime> parse_zoned_time(std::string_view text);

// "HH:MM:SS[.ffffff]" and the offset as "+HH", "+HH:MM" or "+HH:MM:SS": "10:00:00+02".
std::string format_zoned_time(const ZonedTime& value);

// timetz_cmp: by the UTC instant of the day, then by the offset (a zone further west is the
// greater), so that two values are equal only when both their time and offset are.
int compare_zoned_times(const ZonedTime& a, const ZonedTime& b);

// A text of format_zoned_time's form ("10:00:00+02") read without the full reader; nothing
// for a text of any other shape.
std::optional<ZonedTime> written_zoned_time(std::string_view text);
// A stored payload read back: written_zoned_time, else the text read as input, and one that does
// not read is midnight at UTC.
ZonedTime stored_zoned_time(std::string_view text);

// A timetz text written in any form PostgreSQL reads, in format_zoned_time's form.
Result<std::string> zoned_time_text(std::string_view text);

}  // namespace kivdb
