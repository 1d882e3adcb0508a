// The fractional digits of a second that TIMESTAMP(p), TIMESTAMPTZ(p), TIME(p) and INTERVAL(p) columns
// keep, and the rounding to them.
#pragma once

#include <cstdint>
#include <optional>

#include "core/table_store.h"

namespace kivdb {

// The most digits a column keeps: microseconds. A larger declared p keeps these, as
// PostgreSQL reduces it.
inline constexpr int kMaxFractionDigits = 6;

// The digits a TIMESTAMP(p), TIMESTAMPTZ(p), TIME(p) or INTERVAL(p) column keeps (its declared length,
// at most 6); nothing for any other column or when none was declared.
std::optional<int> declared_fraction_digits(const ColumnDef& column);

// Microseconds rounded to `digits` fractional digits of a second, half away from zero, as
// PostgreSQL rounds a value stored into such a column; unchanged when it would leave the
// 64-bit range.
std::int64_t round_to_fraction_digits(std::int64_t micros, int digits);

}  // namespace kivdb
