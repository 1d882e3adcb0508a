// Intervals: their span, their stored fields, and PostgreSQL's words for them.
#include "core/interval.h"

#include <bit>
#include <limits>

#include "core/date_codec.h"
#include "core/saturating_math.h"

namespace kivdb {

namespace {

// Converts intervals between their three fields, their text and the stored pair of span and packed
// day fields. The span alone cannot tell 1 month from 30 days, so months and days travel beside it
// and the microseconds are recovered by subtraction. Run interval_range_error before packing,
// since packing narrows months and days to 32 bits unchecked.
constexpr std::int64_t kDaysPerMonth = 30;

// One "number unit" field as PostgreSQL writes it: a "+" before a positive field that follows
// a negative one.
void append_field(std::string& out, std::int64_t count, std::string_view unit, bool& after_negative) {
    if (count == 0) return;
    if (!out.empty()) out += ' ';
    if (after_negative && count > 0 && !out.empty()) out += '+';
    out += std::to_string(count);
    out += ' ';
    out += unit;
    // Only exactly 1 is singular, so -1 gives "-1 days".
    if (count != 1) out += 's';
    // A zero field returns earlier and leaves the flag alone: -12 months, 0 days and one second
    // give "-1 years +00:00:01".
    after_negative = count < 0;
}

}  // namespace

std::string format_interval(const IntervalParts& interval) {
    std::string out;
    bool after_negative = false;
    append_field(out, interval.months / 12, "year", after_negative);
    append_field(out, interval.months % 12, "mon", after_negative);
    append_field(out, interval.days, "day", after_negative);
    if (interval.micros != 0 || out.empty()) {
        const bool negative = interval.micros < 0;
        // Negating in unsigned arithmetic keeps the lowest 64-bit value defined; its magnitude
        // does not fit the signed type.
        const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(interval.micros)
                                                 : static_cast<std::uint64_t>(interval.micros);
        if (!out.empty()) out += ' ';
        if (negative) out += '-';
        else if (after_negative) out += '+';
        out += format_clock(magnitude);
    }
    return out;
}

std::int64_t interval_span_micros(const IntervalParts& interval) {
    const std::int64_t days =
        saturating_add(saturating_mul(interval.months, kDaysPerMonth), interval.days);
    return saturating_add(saturating_mul(days, kMicrosPerDay), interval.micros);
}

IntervalParts interval_from_micros(std::int64_t micros) {
    // Division truncates toward zero, so both parts share the sign: -25 hours become -1 day and -1
    // hour.
    return {0, micros / kMicrosPerDay, micros % kMicrosPerDay};
}

std::optional<std::string> interval_range_error(const IntervalParts& interval) {
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
    const auto outside = [](std::int64_t v) { return v < kLow || v > kHigh; };
    if (outside(interval.months) || outside(interval.days)) {
        return "interval field value out of range";
    }
    __extension__ using Int128 = __int128;
    // 128 bits are needed because 32-bit months alone can reach about 5.6e21 microseconds, past
    // the 64-bit limit of about 9.2e18.
    const Int128 span = (Int128{interval.months} * kDaysPerMonth + interval.days) * kMicrosPerDay +
                        interval.micros;
    if (span < std::numeric_limits<std::int64_t>::min() ||
        span > std::numeric_limits<std::int64_t>::max()) {
        return "interval out of range";
    }
    return std::nullopt;
}

double interval_day_fields(const IntervalParts& interval) {
    const auto months = static_cast<std::uint32_t>(static_cast<std::int32_t>(interval.months));
    // Going through 32 unsigned bits stops a negative day count from sign-extending over the
    // months half.
    const auto days = static_cast<std::uint32_t>(static_cast<std::int32_t>(interval.days));
    // The double is only a bit container: -1 months makes it a NaN, so comparing it as a number
    // would fail even against itself.
    return std::bit_cast<double>(std::uint64_t{months} << 32 | days);
}

IntervalParts interval_of_stored(std::int64_t span, double day_fields) {
    const auto bits = std::bit_cast<std::uint64_t>(day_fields);
    IntervalParts out;
    out.months = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    out.days = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    // The fields fitted when stored, so the difference is the microseconds field exactly; the
    // wrapping arithmetic keeps a corrupt file's value defined.
    const std::uint64_t whole_days = static_cast<std::uint64_t>(out.months * kDaysPerMonth + out.days);
    // A span of 90,000,000,000 with 1 day stored leaves 3,600,000,000, one hour.
    out.micros = static_cast<std::int64_t>(static_cast<std::uint64_t>(span) -
                                           whole_days * static_cast<std::uint64_t>(kMicrosPerDay));
    return out;
}

double interval_day_fields_of_span(std::int64_t span) {
    // Months come out as 0 and a 64-bit span holds under 107 million days, so the packing always
    // fits.
    return interval_day_fields(interval_from_micros(span));
}

}  // namespace kivdb
