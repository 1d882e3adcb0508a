// INTERVAL values: months, days and microseconds, as PostgreSQL keeps them, and written in
// PostgreSQL's words (core/interval_input.h reads them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// An interval's three fields. A month is not a fixed number of days nor a day a fixed number of
// hours when added to a date, so each is kept apart until the interval is stored.
struct IntervalParts {
    std::int64_t months = 0;
    std::int64_t days = 0;
    std::int64_t micros = 0;

    bool operator==(const IntervalParts&) const = default;
};

// PostgreSQL's words: "1 year 2 mons 3 days 04:05:06.5", "-1 days +02:00:00", "00:00:00".
std::string format_interval(const IntervalParts& interval);

// The span: microseconds, a month counted as 30 days and a day as 24 hours (how PostgreSQL
// compares intervals); saturates at the 64-bit range.
std::int64_t interval_span_micros(const IntervalParts& interval);
// A span as days and time of day: how a file of the single-count format reads.
IntervalParts interval_from_micros(std::int64_t micros);

// What refuses an interval no stored value can hold: months or days beyond 32 bits
// ("interval field value out of range"), or a span beyond 64 bits of microseconds ("interval
// out of range", about 292,000 years); nothing when it fits.
std::optional<std::string> interval_range_error(const IntervalParts& interval);
// A stored interval (docs/interval_storage.md): its span in int_val, so that comparison, keys,
// sorting and grouping go by the span as PostgreSQL's do, and its months and days, 32 bits
// each, in the 64 bits of float_val; the microseconds are the span less those. The interval
// must fit (interval_range_error).
double interval_day_fields(const IntervalParts& interval);
// The three fields of a stored interval.
IntervalParts interval_of_stored(std::int64_t span, double day_fields);
// The day fields of an interval stored as its span alone (days and time of day).
double interval_day_fields_of_span(std::int64_t span);

}  // namespace kivdb
