// The ordered-set, bitwise, JSON and series aggregates over the inputs of one group.
//
// Inputs arrive as typed values in the order the aggregate reads them (sorted by the WITHIN
// GROUP / ORDER BY key where the call has one). Numbers are read by their type: REAL and DOUBLE
// PRECISION by their float, NUMERIC by its coefficient scaled back, integers as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"
#include "core/value.h"

namespace kivdb {

// Sample or population variance (or its square root) of the inputs: for integers and NUMERIC a
// NUMERIC at PostgreSQL's scale (exact sums, rounded once by the division and the root), for
// floats (every input of a float argument, `float_argument`, whatever digits it shows) a double
// by Youngs-Cramer accumulation, as PostgreSQL's float8_accum does: NaN once an infinity is
// among them, "value out of range: overflow" when finite inputs overflow. NULL for no input, and
// for one input of a sample form.
Result<Value> spread(std::span<const Value> inputs, bool sample, bool root, bool float_argument);

// Reads a percentile fraction: a number in [0, 1].
Result<double> percentile_fraction(std::string_view text);

// Linear interpolation at the fraction over the sorted non-NULL inputs; NULL for none.
Value percentile_cont(std::span<const Value> sorted, double fraction);
// The input at position ceil(n × fraction) (the first for 0); NULL for none.
Value percentile_disc(std::span<const Value> sorted, double fraction);
// The most frequent input; among equally frequent ones the first in sorted order.
Value mode_value(std::span<const Value> sorted);

// Bitwise AND / OR of integer inputs, of their own type; NULL for none.
Result<Value> bit_fold(std::span<const Value> inputs, bool all);

// One JSON element: numbers and booleans bare by type, JSON as is, NULL as null, everything
// else a quoted, escaped string.
std::string json_element(const Value& v);
// "[e1, e2]" over every input (NULLs included); NULL for no input.
Value json_array(std::span<const Value> inputs);
// "{ "k1" : v1, "k2" : v2 }"; keys must not be NULL; NULL for no input.
Result<Value> json_object(std::span<const Value> keys, std::span<const Value> values);
// A json value built by an aggregate as the jsonb the JSONB_ forms give: jsonb's normal form.
Result<Value> as_jsonb(Result<Value> json);

// The engine's integer series statistics over the inputs' integer values (floats and NUMERIC
// truncated): population variance with an integer mean, (last - first) / (n - 1), and the
// forecast `steps` positions past the last input. NULL for no input.
enum class SeriesStatistic : std::uint8_t { Variance, Trend, Forecast };
Result<Value> series_statistic(std::span<const Value> inputs, SeriesStatistic stat,
                               std::int64_t steps);
// 1 / 0 / -1, or the correlation to two decimals, of the paired integer values; 0 below two.
Value series_correlation(std::span<const Value> x, std::span<const Value> y);

}  // namespace kivdb
