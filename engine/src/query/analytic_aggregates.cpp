// Percentiles, MODE, bitwise folds, JSON aggregation and the integer series statistics.
#include "query/analytic_aggregates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/decimal.h"
#include "core/json_text.h"
#include "core/number_text.h"
#include "core/numeric_nan.h"
#include "core/text_util.h"
#include "crypto/fixed_stats.h"
#include "expr/functions/json_value.h"
#include "query/ordering.h"

namespace kivdb {

namespace {

// Series sums and squares are exact in 128 bits (a GCC / Clang extension).
__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

// Float types carry their number in float_val; every other type is converted through
// numeric_double.
double number_of(const Value& v) {
    if (is_float_type(v.value_type)) return v.float_val;
    return numeric_double(v);
}

bool is_integer_type(ValueType t) {
    return t == ValueType::Integer || t == ValueType::BigInt || t == ValueType::SmallInt ||
           t == ValueType::Serial;
}

// An input as an integer: floats and NUMERIC truncated toward zero, clamped to the range.
std::int64_t integer_of(const Value& v) {
    // Integers return before the detour through double, which would lose digits above 2^53.
    if (is_integer_type(v.value_type)) return v.int_val;
    const double d = std::trunc(number_of(v));
    if (std::isnan(d)) return 0;
    // Casting an out-of-range double to an integer is undefined, so these bounds sit a little
    // inside the 64-bit limits of about 9.223e18 and the cast below only sees values that fit. NaN
    // has already become 0, and -2.7 has been truncated to -2.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

// NULL stands for a result that does not fit in 64 bits; series_statistic turns it into an error.
Value integer_result(Int128 v) {
    if (v > INT64_MAX || v < INT64_MIN) return Value::null();
    return Value::bigint(static_cast<std::int64_t>(v));
}

// Whether every input is an integer or a NUMERIC, whose deviations and variances are NUMERIC.
bool exact_inputs(std::span<const Value> inputs) {
    return std::all_of(inputs.begin(), inputs.end(), [](const Value& v) {
        return is_integer_type(v.value_type) || v.value_type == ValueType::Numeric;
    });
}

// PostgreSQL's NUMERIC variance: (n·Σx² − (Σx)²) / (n·(n − 1)) (n·n for the population) at the
// quotient scale of that division, and the standard deviation its root at the same scale; 0
// where rounding would make the numerator negative, NaN when an input is.
Value numeric_spread(std::span<const Value> inputs, bool sample, bool root) {
    // Tested before any decimal arithmetic, so a single NaN decides the result whatever the other
    // inputs are.
    if (std::any_of(inputs.begin(), inputs.end(), is_numeric_nan)) return numeric_nan();
    const auto count = static_cast<std::int64_t>(inputs.size());
    const Decimal n = Decimal::of_integer(count);
    Decimal sum;
    Decimal squares;
    for (const Value& v : inputs) {
        const Decimal x = decimal_of(v);
        sum = add(sum, x);
        squares = add(squares, multiply(x, x));
    }
    // For 1, 2, 3, 4 this is 4 * 30 - 10 * 10 = 20. The sample variance is then 20 / 12 and the
    // population variance 20 / 16 = 1.25. Everything stays exact until the division.
    const Decimal numerator = subtract(multiply(n, squares), multiply(sum, sum));
    if (numerator.sign() <= 0) return numeric_value(Decimal{});
    // With sample set, count must be at least 2 or this is zero; spread returns NULL for shorter
    // input before calling here.
    const Decimal denominator = Decimal::of_integer(count * (sample ? count - 1 : count));
    const std::optional<Decimal> variance = divide(numerator, denominator);
    if (!variance) return Value::null();
    return numeric_value(root ? square_root_to_scale(*variance, variance->scale()) : *variance);
}

// An input of a float argument as its double; one computed as a text (an infinity, NaN) is
// read back as float input.
double float_of(const Value& v) {
    if (v.value_type == ValueType::Text) return parse_float_literal(v.text).value_or(0.0);
    return number_of(v);
}

// The sum of squared deviations, accumulated step by step as float8_accum does, so that every
// digit agrees with PostgreSQL's.
Result<double> float_squares(std::span<const Value> inputs) {
    // For 1, 2, 3 the second input adds (2 * 2 - 3)^2 / (2 * 1) = 0.5 and the third adds (3 * 3 -
    // 6)^2 / (3 * 2) = 1.5, which gives 2. The order of the operations decides the last digits, so
    // rearranging them can change results.
    double n = 0;
    double sx = 0;
    double sxx = 0;
    for (const auto& v : inputs) {
        const double x = float_of(v);
        const double before = n;
        const double sum_before = sx;
        n += 1.0;
        sx += x;
        if (before > 0.0) {
            const double tmp = x * n - sx;
            sxx += tmp * tmp / (n * before);
            if (std::isinf(sx) || std::isinf(sxx)) {
                // An infinity that arises from finite operands is an overflow and fails the call.
                // One that came in with an input, now or earlier, makes the result NaN instead.
                if (!std::isinf(sum_before) && !std::isinf(x)) {
                    return Error{"value out of range: overflow"};
                }
                sxx = std::numeric_limits<double>::quiet_NaN();
            }
        } else if (!std::isfinite(x)) {
            sxx = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return sxx;
}

}  // namespace

// A sample statistic needs two inputs, because it divides by n - 1; a population statistic needs
// one. Integer and NUMERIC inputs take the exact decimal path unless the argument is declared a
// float, and one input of another type sends the whole group through doubles.
Result<Value> spread(std::span<const Value> inputs, bool sample, bool root, bool float_argument) {
    if (inputs.empty() || (sample && inputs.size() < 2)) return Value::null();
    if (!float_argument && exact_inputs(inputs)) return numeric_spread(inputs, sample, root);
    const Result<double> squares = float_squares(inputs);
    if (!squares) return Error{squares.error()};
    const auto n = static_cast<double>(inputs.size());
    const double var = *squares / (sample ? n - 1.0 : n);
    return Value::float_value(root ? std::sqrt(var) : var);
}

Result<double> percentile_fraction(std::string_view text) {
    text = trim(text);
    // The fraction arrives as expression text, so a quoted literal such as '0.25' is unwrapped
    // before parsing.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        text = trim(text.substr(1, text.size() - 2));
    }
    double f = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
    // The number must use up the whole text: 0.5x parses as 0.5 but stops early and is rejected.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return Error{"invalid input syntax for type double precision: \"" + std::string(text) +
                     "\""};
    }
    // Written as a negated range test so that NaN, which from_chars accepts and which fails every
    // comparison, is rejected too.
    if (!(f >= 0.0 && f <= 1.0)) {
        return Error{"percentile value " + float_to_text(f) + " is not between 0 and 1"};
    }
    return f;
}

// Expects the inputs in ascending or descending key order and a fraction from 0 to 1, which keeps
// both indexes in bounds. For 10, 20, 30, 40 and 0.25 the position is 0.75, so the result is 10 +
// 0.75 * (20 - 10) = 17.5.
Value percentile_cont(std::span<const Value> sorted, double fraction) {
    if (sorted.empty()) return Value::null();
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(position));
    const auto hi = static_cast<std::size_t>(std::ceil(position));
    const double first = number_of(sorted[lo]);
    // A position that falls on an input needs no interpolation, which for an infinite input would
    // compute infinity minus infinity and give NaN.
    if (lo == hi) return Value::float_value(first);
    const double second = number_of(sorted[hi]);
    return Value::float_value(first + (position - static_cast<double>(lo)) * (second - first));
}

Value percentile_disc(std::span<const Value> sorted, double fraction) {
    if (sorted.empty()) return Value::null();
    const double rank = std::ceil(fraction * static_cast<double>(sorted.size()));
    // Rank counts from 1: four inputs and 0.5 give rank 2, index 1. Fraction 0 gives rank 0, which
    // must map to index 0 before the unsigned subtraction could wrap. The result is one of the
    // inputs, with its own type.
    std::size_t at = rank <= 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    if (at >= sorted.size()) at = sorted.size() - 1;
    return sorted[at];
}

// Counts runs of equal neighbours, so equal inputs must already be adjacent.
Value mode_value(std::span<const Value> sorted) {
    std::size_t best = 0;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && compare_typed(sorted[i], sorted[j]) == 0) ++j;
        // The strict comparison lets the earliest run win a tie: 1, 2, 2, 3, 3 gives 2.
        if (j - i > best_count) {
            best = i;
            best_count = j - i;
        }
        i = j;
    }
    return best_count == 0 ? Value::null() : sorted[best];
}

Result<Value> bit_fold(std::span<const Value> inputs, bool all) {
    if (inputs.empty()) return Value::null();
    // Each fold starts from its neutral value: -1 has all bits set for AND, 0 has none for OR. So
    // 6 and 3 fold to 2 or to 7.
    std::int64_t acc = all ? -1 : 0;
    for (const auto& v : inputs) {
        if (!is_integer_type(v.value_type)) {
            return Error{std::string("function ") + (all ? "bit_and(" : "bit_or(") +
                         std::string(type_name(v.value_type)) + ") does not exist"};
        }
        acc = all ? (acc & v.int_val) : (acc | v.int_val);
    }
    // Copying the first input gives the result that input's type, so SMALLINT inputs yield a
    // SMALLINT.
    Value out = inputs.front();
    out.int_val = acc;
    return out;
}

// Numbers and values that are already JSON go in bare; types not listed are written as quoted
// strings.
std::string json_element(const Value& v) {
    if (v.is_null) return "null";
    switch (v.value_type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
        case ValueType::Numeric:
        case ValueType::Json:
        case ValueType::Jsonb:
            return value_to_text(v);
        case ValueType::Real:
        case ValueType::DoublePrecision:
            // JSON has no literal for infinity or NaN, so those leave the switch and are quoted
            // below.
            if (std::isfinite(v.float_val)) return value_to_text(v);
            break;
        case ValueType::Boolean:
            return v.int_val != 0 ? "true" : "false";
        default:
            break;
    }
    std::string out;
    out += json_quote(value_to_text(v));
    return out;
}

// NULL inputs stay in the array as null; only a group with no inputs at all gives SQL NULL.
Value json_array(std::span<const Value> inputs) {
    if (inputs.empty()) return Value::null();
    std::string out = "[";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) out += ", ";
        out += json_element(inputs[i]);
    }
    out += ']';
    return Value::typed_text(std::move(out), ValueType::Json);
}

// Keys and values are paired by index, so values must be at least as long as keys. Repeated keys
// are all written, in input order.
Result<Value> json_object(std::span<const Value> keys, std::span<const Value> values) {
    // Spaced as PostgreSQL's json_object_agg writes it: { "k" : v, "k2" : v2 }.
    if (keys.empty()) return Value::null();
    std::string out = "{ ";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].is_null) return Error{"field name must not be null"};
        if (i > 0) out += ", ";
        out += json_quote(value_to_text(keys[i]));
        out += " : ";
        out += json_element(values[i]);
    }
    out += " }";
    return Value::typed_text(std::move(out), ValueType::Json);
}

Result<Value> as_jsonb(Result<Value> json) {
    // Errors and SQL NULL pass through unchanged, since neither has text to normalise.
    if (!json || json->is_null) return json;
    Result<std::string> normal = fn::jsonb_text(json->text);
    if (!normal) return Error{normal.error()};
    return Value::typed_text(std::move(*normal), ValueType::Jsonb);
}

// Input order matters: the trend and the forecast read only the first and last inputs and the
// count between them.
Result<Value> series_statistic(std::span<const Value> inputs, SeriesStatistic stat,
                               std::int64_t steps) {
    if (inputs.empty()) return Value::null();
    const auto n = static_cast<Int128>(inputs.size());
    const Int128 first = integer_of(inputs.front());
    const Int128 last = integer_of(inputs.back());
    Int128 out = 0;
    switch (stat) {
        case SeriesStatistic::Variance: {
            Int128 sum = 0;
            for (const auto& v : inputs) sum += integer_of(v);
            // Integer division truncates here and in the final quotient: 1, 2, 4 has mean 2,
            // squared deviations 1, 0 and 4, and variance 5 / 3 = 1.
            const Int128 mean = sum / n;
            // Squares of 64-bit deviations fit in 128 bits; their sum is kept from wrapping.
            UInt128 ss = 0;
            for (const auto& v : inputs) {
                const Int128 d = integer_of(v) - mean;
                ss += static_cast<UInt128>(d * d);
            }
            out = static_cast<Int128>(ss / static_cast<UInt128>(n));
            break;
        }
        case SeriesStatistic::Trend:
            // One input has no interval to divide by, so its trend is 0 and its forecast is the
            // input itself. For 10, 13, 17 the trend is 7 / 2 = 3.
            out = n == 1 ? 0 : (last - first) / (n - 1);
            break;
        case SeriesStatistic::Forecast:
            // The slope is truncated before it is multiplied: 10, 13, 17 forecast two steps ahead
            // gives 17 + 2 * 3 = 23.
            out = n == 1 ? last : last + static_cast<Int128>(steps) * ((last - first) / (n - 1));
            break;
    }
    Value v = integer_result(out);
    if (v.is_null) return Error{"bigint out of range"};
    return v;
}

Value series_correlation(std::span<const Value> x, std::span<const Value> y) {
    // Inputs are paired by position and the tail of the longer series is ignored; fewer than two
    // pairs give 0.
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 2) return Value::bigint(0);
    std::vector<std::int64_t> xs;
    std::vector<std::int64_t> ys;
    for (std::size_t i = 0; i < n; ++i) {
        xs.push_back(integer_of(x[i]));
        ys.push_back(integer_of(y[i]));
    }
    const std::int64_t r = fixed_correlation(xs, ys, n);
    // r is in thousandths. A whole result is returned as a BIGINT, so 1000 becomes 1; any other is
    // rounded to two decimals, so 873 becomes 87 at scale 2, or 0.87.
    if (r % 1000 == 0) return Value::bigint(r / 1000);
    return Value::numeric_scaled(
        static_cast<std::int64_t>(std::llround(static_cast<double>(r) / 10.0)), 2);
}

}  // namespace kivdb
