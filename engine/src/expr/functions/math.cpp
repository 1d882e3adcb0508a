// Math functions. Arguments that do not read as numbers are errors, as are results outside
// a function's domain (the square root of a negative number, the logarithm of zero).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "core/decimal_functions.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "crypto/random.h"
#include "expr/array_element_type.h"
#include "expr/array_order.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/decimal_text.h"
#include "expr/functions/function_table.h"
#include "expr/typed_compare.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using UnaryMath = double (*)(double);

std::string overflow_error() { return make_error_text("value out of range: overflow"); }
std::string bigint_range_error() { return make_error_text("bigint out of range"); }
std::string division_by_zero() { return make_error_text("division by zero"); }

// A finite result in the shortest float form; an overflow from finite inputs is an error.
std::string float_result(double result, double input) {
    if (std::isinf(result) && std::isfinite(input)) return overflow_error();
    return float8_text(result);
}

template <UnaryMath F>
std::string unary(const CallArgs& a) {
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    return float_result(F(*x), *x);
}

// A function whose infinite results are answers, not overflows (sinh(1000), cot(0)).
template <UnaryMath F>
std::string unbounded(const CallArgs& a) {
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    return float8_text(F(*x));
}

double cbrt_of(double x) { return std::cbrt(x); }
double exp_of(double x) { return std::exp(x); }
double sin_of(double x) { return std::sin(x); }
double cos_of(double x) { return std::cos(x); }
double tan_of(double x) { return std::tan(x); }
double atan_of(double x) { return std::atan(x); }
double sinh_of(double x) { return std::sinh(x); }
double cosh_of(double x) { return std::cosh(x); }
double tanh_of(double x) { return std::tanh(x); }
double asinh_of(double x) { return std::asinh(x); }
double cot_of(double x) { return 1.0 / std::tan(x); }
double radians_of(double x) { return x * std::numbers::pi / 180.0; }
double degrees_of(double x) { return x * 180.0 / std::numbers::pi; }

// An argument written as a NUMERIC (digits with a point, no exponent); a double or an integer
// argument is not one.
std::optional<Decimal> numeric_arg(const CallArgs& a, std::size_t i) {
    const std::string text(trim(fn::number_text(a, i)));
    if (text.find('.') == std::string::npos || text.find_first_of("eEnN") != std::string::npos) {
        return std::nullopt;
    }
    return Decimal::parse(text);
}

// Both arguments as decimals when either is a NUMERIC and the other a number.
std::optional<std::pair<Decimal, Decimal>> numeric_pair(const CallArgs& a) {
    if (!numeric_arg(a, 0) && !numeric_arg(a, 1)) return std::nullopt;
    auto x = Decimal::parse(trim(fn::number_text(a, 0)));
    auto y = Decimal::parse(trim(fn::number_text(a, 1)));
    if (!x || !y) return std::nullopt;
    return std::pair{std::move(*x), std::move(*y)};
}

// Whether a call takes its NUMERIC form, as PostgreSQL resolves it: some argument is NUMERIC
// (a NUMERIC column, cast or literal with a point; for `always`, any number) and none is a
// binary float.
bool takes_numeric(const CallArgs& a, bool always = false) {
    bool numeric = always;
    for (std::size_t i = 0; i < a.count(); ++i) {
        const expr::Node* node = a.argument_node(i);
        const std::optional<ValueType> type = node ? node->type : std::nullopt;
        if (type && is_float_type(*type)) return false;
        numeric = numeric || type == ValueType::Numeric || (!type && numeric_arg(a, i));
    }
    return numeric;
}

// The arguments as decimals when the call takes its NUMERIC form; nothing when it does not or
// an argument is no decimal (NaN).
std::optional<std::vector<Decimal>> numeric_args(const CallArgs& a, bool always = false) {
    if (!takes_numeric(a, always)) return std::nullopt;
    std::vector<Decimal> out;
    for (std::size_t i = 0; i < a.count(); ++i) {
        std::optional<Decimal> d = Decimal::parse(trim(fn::number_text(a, i)));
        if (!d) return std::nullopt;
        out.push_back(std::move(*d));
    }
    return out;
}

std::string decimal_text(const Result<Decimal>& r) {
    return r ? r->to_text() : make_error_text(r.error());
}

std::string fn_sqrt(const CallArgs& a) {
    if (const auto d = numeric_args(a)) {
        const auto root = square_root(d->front());
        if (!root) return make_error_text("cannot take square root of a negative number");
        return root->to_text();
    }
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    if (*x < 0) return make_error_text("cannot take square root of a negative number");
    return float8_text(std::sqrt(*x));
}

std::string inverse_trig(const CallArgs& a, UnaryMath f) {
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    if (*x < -1 || *x > 1) return make_error_text("input is out of range");
    return float8_text(f(*x));
}

double asin_of(double x) { return std::asin(x); }
double acos_of(double x) { return std::acos(x); }
std::string fn_asin(const CallArgs& a) { return inverse_trig(a, &asin_of); }
std::string fn_acos(const CallArgs& a) { return inverse_trig(a, &acos_of); }

// acosh is defined from 1 up, atanh on [-1, 1] with the infinities at its ends, as PostgreSQL's.
std::string fn_acosh(const CallArgs& a) {
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    if (*x < 1) return make_error_text("input is out of range");
    return float8_text(std::acosh(*x));
}

std::string fn_atanh(const CallArgs& a) {
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    if (*x < -1 || *x > 1) return make_error_text("input is out of range");
    return float8_text(std::atanh(*x));
}

std::string fn_sign(const CallArgs& a) {
    const std::string text = fn::number_text(a, 0);
    if (const auto d = fn::positional_decimal(text)) return std::to_string(fn::decimal_sign(*d));
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    if (std::isnan(*x)) return "NaN";  // a NUMERIC's or a float's NaN has a NaN sign
    return *x > 0 ? "1" : *x < 0 ? "-1" : "0";
}

// The logarithm's domain check, then the value.
Result<double> log_of(double x, double (*f)(double)) {
    if (x == 0) return Error{make_error_text("cannot take logarithm of zero")};
    if (x < 0) return Error{make_error_text("cannot take logarithm of a negative number")};
    return f(x);
}

double ln_raw(double x) { return std::log(x); }
double log10_raw(double x) { return std::log10(x); }

std::string fn_exp(const CallArgs& a) {
    if (const auto d = numeric_args(a)) return decimal_text(decimal_exp(d->front()));
    return unary<&exp_of>(a);
}

std::string fn_ln(const CallArgs& a) {
    if (const auto d = numeric_args(a)) return decimal_text(decimal_ln(d->front()));
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    auto r = log_of(*x, &ln_raw);
    return r ? float8_text(*r) : r.error();
}

// LOG(x) in base 10; LOG(b, x) in base b, which exists for NUMERIC only.
std::string fn_log(const CallArgs& a) {
    if (const auto d = numeric_args(a, a.count() == 2)) {
        if (d->size() == 1) return decimal_text(decimal_log(Decimal::of_integer(10), d->front()));
        return decimal_text(decimal_log((*d)[0], (*d)[1]));
    }
    auto x = fn::float_arg(a, a.count() - 1);
    if (!x) return x.error();
    if (a.count() == 1) {
        auto r = log_of(*x, &log10_raw);
        return r ? float8_text(*r) : r.error();
    }
    auto b = fn::float_arg(a, 0);
    if (!b) return b.error();
    auto num = log_of(*x, &ln_raw);
    if (!num) return num.error();
    auto den = log_of(*b, &ln_raw);
    if (!den) return den.error();
    if (*den == 0) return division_by_zero();
    return float8_text(*num / *den);
}

std::string fn_power(const CallArgs& a) {
    if (const auto d = numeric_args(a)) return decimal_text(decimal_power((*d)[0], (*d)[1]));
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    auto y = fn::float_arg(a, 1);
    if (!y) return y.error();
    if (*x == 0 && *y < 0) return make_error_text("zero raised to a negative power is undefined");
    if (*x < 0 && std::floor(*y) != *y && std::isfinite(*y)) {
        return make_error_text(
            "a negative number raised to a non-integer power yields a complex result");
    }
    const double r = std::pow(*x, *y);
    if (std::isinf(r) && std::isfinite(*x) && std::isfinite(*y)) return overflow_error();
    return float8_text(r);
}

std::string fn_atan2(const CallArgs& a) {
    auto y = fn::float_arg(a, 0);
    if (!y) return y.error();
    auto x = fn::float_arg(a, 1);
    if (!x) return x.error();
    return float8_text(std::atan2(*y, *x));
}

std::string fn_pi(const CallArgs&) { return float8_text(std::numbers::pi); }

// MOD and DIV: exact on integers and NUMERICs, on other numbers through doubles.
std::string fn_mod(const CallArgs& a) {
    const auto ia = parse_int64_literal(trim(fn::number_text(a, 0)));
    const auto ib = parse_int64_literal(trim(fn::number_text(a, 1)));
    if (ia && ib) {
        if (*ib == 0) return division_by_zero();
        if (*ib == -1) return "0";
        return std::to_string(*ia % *ib);
    }
    if (const auto pair = numeric_pair(a)) {
        const auto r = modulo(pair->first, pair->second);
        return r ? r->to_text() : division_by_zero();
    }
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    auto y = fn::float_arg(a, 1);
    if (!y) return y.error();
    if (*y == 0) return division_by_zero();
    return float8_text(std::fmod(*x, *y));
}

std::string fn_div(const CallArgs& a) {
    const auto ia = parse_int64_literal(trim(fn::number_text(a, 0)));
    const auto ib = parse_int64_literal(trim(fn::number_text(a, 1)));
    if (ia && ib) {
        if (*ib == 0) return division_by_zero();
        if (*ib == -1) {
            if (*ia == std::numeric_limits<std::int64_t>::min()) return bigint_range_error();
            return std::to_string(-*ia);
        }
        return std::to_string(*ia / *ib);
    }
    if (const auto pair = numeric_pair(a)) {
        const auto q = divide_truncated(pair->first, pair->second);
        return q ? q->to_text() : division_by_zero();
    }
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    auto y = fn::float_arg(a, 1);
    if (!y) return y.error();
    if (*y == 0) return division_by_zero();
    return float8_text(std::trunc(*x / *y));
}

// The digits of n!, from the log of the gamma function: enough to refuse, before computing it,
// a factorial that NUMERIC cannot hold.
double factorial_digits(std::int64_t n) {
    return std::floor(std::lgamma(static_cast<double>(n) + 1.0) / std::numbers::ln10) + 1.0;
}

std::string fn_factorial(const CallArgs& a) {
    auto n = fn::int_arg(a, 0);
    if (!n) return n.error();
    if (*n < 0) return make_error_text("factorial of a negative number is undefined");
    if (factorial_digits(*n) > kNumericMaxIntegerDigits) {
        return make_error_text(std::string(kNumericFormatOverflow));
    }
    mpz_class product;
    mpz_fac_ui(product.get_mpz_t(), static_cast<unsigned long>(*n));
    return product.get_str();
}

// The argument GREATEST (want 1) or LEAST (want -1) picks by `order` (a Result<int> of two
// texts): NULLs skipped, the first of equal ones kept; NULL when every one is, the error of a
// text that does not read.
template <typename Order>
std::string pick_extreme(const CallArgs& a, int want, Order order) {
    std::string best;
    bool have = false;
    for (std::size_t i = 0; i < a.count(); ++i) {
        std::string v = a.value(i);
        if (is_null_text(v)) continue;
        if (have) {
            const Result<int> o = order(v, best);
            if (!o) return make_error_text(o.error());
            if (*o * want <= 0) continue;
        }
        best = std::move(v);
        have = true;
    }
    return have ? best : null_text();
}

// GREATEST and LEAST of dates or times: the arguments read in the type they share, the winner
// written in its form.
std::string datetime_extreme(const CallArgs& a, int want, ValueType type) {
    const std::string best = pick_extreme(a, want, [type](std::string_view v, std::string_view b) {
        return expr::compare_as(type, v, b);
    });
    if (is_null_text(best) || is_error_text(best)) return best;
    Result<std::string> shown = expr::value_text_as(type, best);
    return shown ? std::move(*shown) : make_error_text(shown.error());
}

// The element type arrays among GREATEST's or LEAST's arguments compare in; nullopt when no
// argument is an array of a known element type.
std::optional<ValueType> arrays_element(const CallArgs& a,
                                        const std::vector<const expr::Node*>& nodes) {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const auto element = expr::compared_element_type(*nodes[0], *nodes[i], a.env().table);
        if (element) return element;
    }
    return std::nullopt;
}

// GREATEST and LEAST of arrays: element by element in their element type.
std::string array_extreme(const CallArgs& a, int want, ValueType element) {
    return pick_extreme(a, want, [element](std::string_view v, std::string_view b) {
        return expr::compare_arrays(v, b, element);
    });
}

// GREATEST and LEAST skip NULLs; numbers compare as numbers, dates and times as their type
// orders them, arrays by their elements, texts and anything else as text. A winner of no date or
// time type is returned as written.
std::string extreme(const CallArgs& a, int want) {
    std::vector<const expr::Node*> nodes;
    for (std::size_t i = 0; i < a.count() && a.argument_node(i) != nullptr; ++i) {
        nodes.push_back(a.argument_node(i));
    }
    if (const auto type = expr::comparison_type(nodes)) return datetime_extreme(a, want, *type);
    if (const auto element = arrays_element(a, nodes)) return array_extreme(a, want, *element);
    if (nodes.size() == a.count() && expr::compares_as_text(nodes)) {
        return pick_extreme(a, want, [](std::string_view v, std::string_view b) {
            return Result<int>((v > b) - (v < b));
        });
    }
    std::string best;
    bool have = false;
    for (std::size_t i = 0; i < a.count(); ++i) {
        std::string v = fn::number_text(a, i);
        if (is_null_text(v)) continue;
        if (!have || compare_value_texts_sql(v, best, false) * want > 0) best = std::move(v);
        have = true;
    }
    return have ? best : null_text();
}

std::string fn_greatest(const CallArgs& a) { return extreme(a, 1); }
std::string fn_least(const CallArgs& a) { return extreme(a, -1); }

// A uniform double in [0, 1) from the operating system's entropy source.
std::string fn_random(const CallArgs&) {
    std::array<std::uint8_t, 8> bytes{};
    if (!fill_random(bytes)) return make_error_text("could not generate random values");
    std::uint64_t x = 0;
    for (const auto b : bytes) x = (x << 8) | b;
    const double r = static_cast<double>(x >> 11) * 0x1.0p-53;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17f", r);
    return buf;
}

// Random values come from the entropy source, never from a seed, so SETSEED only checks
// its argument.
std::string fn_setseed(const CallArgs& a) {
    auto x = fn::float_arg(a, 0);
    if (!x) return x.error();
    if (!(*x >= -1 && *x <= 1)) {
        return make_error_text("setseed parameter " + float8_text(*x) +
                               " is out of allowed range [-1,1]");
    }
    return {};
}

// --- width_bucket ---------------------------------------------------------------------------

int compare_numbers(double a, double b) { return (a > b) - (a < b); }
int compare_numbers(const Decimal& a, const Decimal& b) { return compare(a, b); }

// The bucket of `operand` among `count` equal buckets from `low` to `high` (either may be the
// larger), 0 below the first and count + 1 past the last, as PostgreSQL numbers them. `Number`
// is double or Decimal; `fraction` gives (operand - low) / (high - low) times count, truncated,
// for an operand strictly inside the range.
template <typename Number, typename Fraction>
std::string bucket_of(const Number& operand, const Number& low, const Number& high,
                      std::int32_t count, int order, Fraction fraction) {
    if (order == 0) return make_error_text("lower bound cannot equal upper bound");
    const auto before = [&](const Number& a, const Number& b) {
        return order < 0 ? compare_numbers(a, b) < 0 : compare_numbers(a, b) > 0;
    };
    if (before(operand, low)) return "0";
    if (!before(operand, high)) {
        if (count == std::numeric_limits<std::int32_t>::max()) {
            return make_error_text("integer out of range");
        }
        return std::to_string(count + 1);
    }
    // A quotient rounded up to count would name a bucket past the range.
    return std::to_string(std::min<std::int64_t>(fraction(), count - 1) + 1);
}

std::string float_bucket(double operand, double low, double high, std::int32_t count) {
    if (std::isnan(operand) || std::isnan(low) || std::isnan(high)) {
        return make_error_text("operand, lower bound, and upper bound cannot be NaN");
    }
    if (std::isinf(low) || std::isinf(high)) {
        return make_error_text("lower and upper bounds must be finite");
    }
    const auto fraction = [&] {
        // Halved, a span past the largest double stays finite.
        const double span = std::isinf(high - low) ? (operand / 2 - low / 2) / (high / 2 - low / 2)
                                                   : (operand - low) / (high - low);
        return static_cast<std::int64_t>(count * span);
    };
    return bucket_of(operand, low, high, count, compare_numbers(low, high), fraction);
}

std::string decimal_bucket(const Decimal& operand, const Decimal& low, const Decimal& high,
                           std::int32_t count) {
    const auto fraction = [&] {
        const Decimal scaled = multiply(subtract(operand, low), Decimal::of_integer(count));
        const auto bucket = divide_truncated(scaled, subtract(high, low));
        return bucket ? bucket->to_int64().value_or(0) : 0;
    };
    return bucket_of(operand, low, high, count, compare(low, high), fraction);
}

// width_bucket(operand, low, high, count): exact over NUMERIC arguments, in double precision
// when an argument is a float or not finite (NaN and the infinities are refused as bounds).
std::string fn_width_bucket(const CallArgs& a) {
    auto count = fn::int32_arg(a, 3);
    if (!count) return count.error();
    if (*count <= 0) return make_error_text("count must be greater than zero");
    bool binary = false;
    std::vector<Decimal> exact;
    for (std::size_t i = 0; i < 3; ++i) {
        const expr::Node* node = a.argument_node(i);
        binary = binary || (node != nullptr && node->type && is_float_type(*node->type));
        if (auto d = Decimal::parse(trim(fn::number_text(a, i)))) exact.push_back(std::move(*d));
    }
    if (!binary && exact.size() == 3) return decimal_bucket(exact[0], exact[1], exact[2], *count);
    std::array<double, 3> x{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = fn::float_arg(a, i);
        if (!v) return v.error();
        x[i] = *v;
    }
    return float_bucket(x[0], x[1], x[2], *count);
}

constexpr std::uint8_t kStrict = kFnStrict;

constexpr FunctionDef kRows[] = {
    {"SIGN", 1, 1, kStrict, FunctionForm::Call, &fn_sign,
     follows("numeric", ResultRule::Math, "numeric")},
    {"MOD", 2, 2, kStrict, FunctionForm::Call, &fn_mod,
     follows("integer,integer", ResultRule::Modulo, "integer")},
    {"POWER", 2, 2, kStrict, FunctionForm::Call, &fn_power,
     follows("numeric,numeric", ResultRule::Math, "numeric")},
    {"POW", 2, 2, kStrict, FunctionForm::Call, &fn_power,
     follows("numeric,numeric", ResultRule::Math, "numeric")},
    {"SQRT", 1, 1, kStrict, FunctionForm::Call, &fn_sqrt,
     follows("numeric", ResultRule::Math, "numeric")},
    {"CBRT", 1, 1, kStrict, FunctionForm::Call, &unary<&cbrt_of>,
     returns("double precision", "double precision")},
    {"EXP", 1, 1, kStrict, FunctionForm::Call, &fn_exp,
     follows("numeric", ResultRule::Math, "numeric")},
    {"LN", 1, 1, kStrict, FunctionForm::Call, &fn_ln,
     follows("numeric", ResultRule::Math, "numeric")},
    {"LOG", 1, 2, kStrict, FunctionForm::Call, &fn_log,
     follows("numeric;numeric,numeric", ResultRule::Math, "numeric")},
    {"LOG10", 1, 1, kStrict, FunctionForm::Call, &fn_log,
     follows("numeric", ResultRule::Math, "numeric")},
    {"PI", 0, 0, 0, FunctionForm::Call, &fn_pi, returns("", "double precision")},
    {"RANDOM", 0, 0, kFnVolatile, FunctionForm::Call, &fn_random, returns("", "double precision")},
    {"GREATEST", 1, kVariadic, 0, FunctionForm::Call, &fn_greatest,
     follows("anyelement,anyelement", ResultRule::CommonArg, "anyelement")},
    {"LEAST", 1, kVariadic, 0, FunctionForm::Call, &fn_least,
     follows("anyelement,anyelement", ResultRule::CommonArg, "anyelement")},
    {"DIV", 2, 2, kStrict, FunctionForm::Call, &fn_div, returns("numeric,numeric", "numeric")},
    {"FACTORIAL", 1, 1, kStrict, FunctionForm::Call, &fn_factorial, returns("bigint", "numeric")},
    {"SIN", 1, 1, kStrict, FunctionForm::Call, &unary<&sin_of>,
     returns("double precision", "double precision")},
    {"COS", 1, 1, kStrict, FunctionForm::Call, &unary<&cos_of>,
     returns("double precision", "double precision")},
    {"TAN", 1, 1, kStrict, FunctionForm::Call, &unary<&tan_of>,
     returns("double precision", "double precision")},
    {"ASIN", 1, 1, kStrict, FunctionForm::Call, &fn_asin,
     returns("double precision", "double precision")},
    {"ACOS", 1, 1, kStrict, FunctionForm::Call, &fn_acos,
     returns("double precision", "double precision")},
    {"ATAN", 1, 1, kStrict, FunctionForm::Call, &unary<&atan_of>,
     returns("double precision", "double precision")},
    {"ATAN2", 2, 2, kStrict, FunctionForm::Call, &fn_atan2,
     returns("double precision,double precision", "double precision")},
    {"COT", 1, 1, kStrict, FunctionForm::Call, &unbounded<&cot_of>,
     returns("double precision", "double precision")},
    {"SINH", 1, 1, kStrict, FunctionForm::Call, &unbounded<&sinh_of>,
     returns("double precision", "double precision")},
    {"COSH", 1, 1, kStrict, FunctionForm::Call, &unbounded<&cosh_of>,
     returns("double precision", "double precision")},
    {"TANH", 1, 1, kStrict, FunctionForm::Call, &unary<&tanh_of>,
     returns("double precision", "double precision")},
    {"ASINH", 1, 1, kStrict, FunctionForm::Call, &unary<&asinh_of>,
     returns("double precision", "double precision")},
    {"ACOSH", 1, 1, kStrict, FunctionForm::Call, &fn_acosh,
     returns("double precision", "double precision")},
    {"ATANH", 1, 1, kStrict, FunctionForm::Call, &fn_atanh,
     returns("double precision", "double precision")},
    {"RADIANS", 1, 1, kStrict, FunctionForm::Call, &unary<&radians_of>,
     returns("double precision", "double precision")},
    {"DEGREES", 1, 1, kStrict, FunctionForm::Call, &unary<&degrees_of>,
     returns("double precision", "double precision")},
    {"SETSEED", 1, 1, kStrict | kFnVolatile, FunctionForm::Call, &fn_setseed,
     returns("double precision", "void")},
    {"WIDTH_BUCKET", 4, 4, kStrict, FunctionForm::Call, &fn_width_bucket,
     returns("numeric,numeric,numeric,integer;"
             "double precision,double precision,double precision,integer",
             "integer")},
};

}  // namespace

std::span<const FunctionDef> math_functions() { return kRows; }

}  // namespace kivdb
