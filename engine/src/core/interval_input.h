// Reading interval text as PostgreSQL's interval input reads it, refusing what it refuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/interval.h"
#include "core/result.h"

namespace kivdb {

// Reads `text` as PostgreSQL 15 reads an interval (IntervalStyle postgres, no field
// restriction): first as its own words, then, when those do not read, as an ISO 8601 duration.
//   words: numbers with units and their abbreviations and plurals ("1 year 2 mons", "3 d 4 h",
//          "1h30m", "2 millennia", "250 ms"), a bare number counting seconds, "H:M[:S[.f]]"
//          and "M:S.f" clocks, the SQL standard "Y-M" and "D H:M:S", signs on each field,
//          "@" and "ago"; a fraction of a year carries into months, of a month or week into
//          days, of a day into time;
//   ISO:   "P1Y2M3W4DT5H6M7.5S" with designators, or the alternative "P0001-02-03T04:05:06" and
//          "P00010203T040506"; upper case, nothing around it.
// Fails with PostgreSQL's messages: `invalid input syntax for type interval: "<text>"` for a
// text in neither form, `interval field value out of range: "<text>"` for a field beyond its
// width, and `interval out of range` for months beyond 32 bits or a span that no stored
// interval holds (docs/interval_storage.md).
Result<IntervalParts> read_interval(std::string_view text);

// read_interval's refusal of `text`; nothing when it reads.
std::optional<std::string> interval_input_error(std::string_view text);

// The interval a text that is already one in words reads as (a computed value, a stored
// one written out); the zero interval for a text that reads as none.
IntervalParts parse_interval(std::string_view text);

}  // namespace kivdb
