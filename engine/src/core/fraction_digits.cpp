// Rounding of stored timestamps and intervals to a declared precision.
#include "core/fraction_digits.h"

#include <algorithm>
#include <limits>

namespace kivdb {

// Works out how many fractional digits a time-like column keeps and rounds microsecond counts to
// that many. The two functions are independent: an empty result from the first means there is no
// precision to round to.
std::optional<int> declared_fraction_digits(const ColumnDef& column) {
    const bool fractional =
        column.value_type == ValueType::Timestamp || column.value_type == ValueType::TimestampTz ||
        column.value_type == ValueType::Time || column.value_type == ValueType::TimeTz ||
        column.value_type == ValueType::Interval;
    if (!fractional || !column.length) return std::nullopt;
    // The minimum is taken while still unsigned, so a huge length cannot turn negative in the
    // cast.
    return static_cast<int>(std::min<std::uint32_t>(*column.length, kMaxFractionDigits));
}

std::int64_t round_to_fraction_digits(std::int64_t micros, int digits) {
    std::int64_t scale = 1;
    for (int d = digits; d < kMaxFractionDigits; ++d) scale *= 10;
    if (scale == 1) return micros;
    const std::int64_t half = scale / 2;
    // Rounded by its magnitude: -1.5 and 1.5 both move away from zero.
    const bool negative = micros < 0;
    // Negating the minimum would overflow, so it leaves before the magnitude is taken.
    if (micros == std::numeric_limits<std::int64_t>::min()) return micros;
    const std::int64_t magnitude = negative ? -micros : micros;
    if (magnitude > std::numeric_limits<std::int64_t>::max() - half) return micros;
    // With 2 digits scale is 10000: 1234567 + 5000 = 1239567, cut down to 1230000.
    const std::int64_t rounded = (magnitude + half) / scale * scale;
    return negative ? -rounded : rounded;
}

}  // namespace kivdb
