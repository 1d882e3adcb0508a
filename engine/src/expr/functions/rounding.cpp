// ABS, ROUND, TRUNC, CEIL, CEILING and FLOOR. Decimal numbers are rounded on their digits as
// written, so no binary fraction error creeps in and values beyond 64 bits keep their size.
#include <cmath>
#include <limits>

#include "core/integer_range.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/expr_node.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/decimal_text.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

std::string not_a_number(std::string_view text) {
    return make_error_text("invalid input syntax for type numeric: \"" + std::string(text) + "\"");
}

// NaN and the infinities round to themselves.
std::optional<std::string> special_float(std::string_view text) {
    const auto v = parse_float_literal(trim(text));
    if (v && !std::isfinite(*v)) return float8_text(*v);
    return std::nullopt;
}

// The float rounding of each mode: a double rounds half to even, as the C library does.
double round_float(double x, fn::RoundMode mode) {
    switch (mode) {
        case fn::RoundMode::HalfAwayFromZero:
            return std::nearbyint(x);
        case fn::RoundMode::TowardZero:
            return std::trunc(x);
        case fn::RoundMode::Down:
            return std::floor(x);
        case fn::RoundMode::Up:
            return std::ceil(x);
    }
    return x;
}

bool is_float_argument(const CallArgs& a, std::size_t i) {
    const expr::Node* node = a.argument_node(i);
    return node != nullptr && node->type && is_float_type(*node->type);
}

// A REAL or DOUBLE PRECISION argument rounds as a float, to a whole number only: only NUMERIC
// has the forms with a number of places.
std::string round_float_argument(const CallArgs& a, fn::RoundMode mode, std::string_view name) {
    if (a.count() > 1) {
        const expr::Node* places = a.argument_node(1);
        const bool exact = places != nullptr && places->type == ValueType::Numeric;
        return make_error_text("function " + std::string(name) + "(double precision, " +
                               (exact ? "numeric" : "integer") + ") does not exist");
    }
    const auto x = parse_float_literal(trim(a.value(0)));
    if (!x) return not_a_number(a.value(0));
    return float8_text(round_float(*x, mode));
}

std::string round_with(const CallArgs& a, fn::RoundMode mode, std::string_view name) {
    if (is_float_argument(a, 0)) return round_float_argument(a, mode, name);
    const std::string text = fn::number_text(a, 0);
    if (auto special = special_float(text)) return *special;
    const auto decimal = fn::positional_decimal(text);
    if (!decimal) return not_a_number(text);
    std::int32_t places = 0;
    if (a.count() > 1) {
        auto d = fn::int32_arg(a, 1);
        if (!d) return d.error();
        places = *d;
    }
    return fn::round_decimal(*decimal, places, mode);
}

std::string fn_round(const CallArgs& a) {
    return round_with(a, fn::RoundMode::HalfAwayFromZero, "round");
}
std::string fn_trunc(const CallArgs& a) {
    return round_with(a, fn::RoundMode::TowardZero, "trunc");
}
std::string fn_ceil(const CallArgs& a) { return round_with(a, fn::RoundMode::Up, "ceil"); }
std::string fn_floor(const CallArgs& a) { return round_with(a, fn::RoundMode::Down, "floor"); }

// ABS keeps the digits as written: ABS(-2.50) is 2.50. An integer stays in its argument's type:
// the absolute value of the smallest SMALLINT is out of its range.
std::string fn_abs(const CallArgs& a) {
    const std::string text = std::string(trim(fn::number_text(a, 0)));
    if (const auto i = parse_int64_literal(text)) {
        const expr::Node* node = a.argument_node(0);
        const IntegerRange range =
            integer_range_of(node && node->type ? *node->type : ValueType::BigInt);
        if (*i == std::numeric_limits<std::int64_t>::min() || -*i > range.high) {
            return make_error_text(std::string(range.name) + " out of range");
        }
        return std::to_string(*i < 0 ? -*i : *i);
    }
    if (const auto v = parse_float_literal(text); v && !std::isfinite(*v)) {
        return float8_text(std::fabs(*v));
    }
    const auto decimal = fn::positional_decimal(text);
    if (!decimal) return not_a_number(text);
    const std::string_view d = *decimal;
    return std::string(d.front() == '-' || d.front() == '+' ? d.substr(1) : d);
}

constexpr std::uint8_t kStrict = kFnStrict;

constexpr FunctionDef kRows[] = {
    {"ABS", 1, 1, kStrict, FunctionForm::Call, &fn_abs,
     follows("numeric", ResultRule::FirstArg, "numeric")},
    {"ROUND", 1, 2, kStrict, FunctionForm::Call, &fn_round,
     follows("numeric;numeric,integer", ResultRule::Math, "numeric")},
    {"TRUNC", 1, 2, kStrict, FunctionForm::Call, &fn_trunc,
     follows("numeric;numeric,integer", ResultRule::Math, "numeric")},
    {"CEIL", 1, 1, kStrict, FunctionForm::Call, &fn_ceil,
     follows("numeric", ResultRule::Math, "numeric")},
    {"CEILING", 1, 1, kStrict, FunctionForm::Call, &fn_ceil,
     follows("numeric", ResultRule::Math, "numeric")},
    {"FLOOR", 1, 1, kStrict, FunctionForm::Call, &fn_floor,
     follows("numeric", ResultRule::Math, "numeric")},
};

}  // namespace

std::span<const FunctionDef> rounding_functions() { return kRows; }

}  // namespace kivdb
