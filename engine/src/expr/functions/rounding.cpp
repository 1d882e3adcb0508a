// ABS, ROUND, TRUNC, CEIL, CEILING and FLOOR. Decimal numbers are rounded on their digits as
// written, so no binary fraction error creeps in and values beyond 64 bits keep their size.
#include <cmath>
#include <limits>

#include "core/number_text.h"
#include "core/text_util.h"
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
    if (v && !std::isfinite(*v)) return float_to_text(*v);
    return std::nullopt;
}

std::string round_with(const CallArgs& a, fn::RoundMode mode) {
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

std::string fn_round(const CallArgs& a) { return round_with(a, fn::RoundMode::HalfAwayFromZero); }
std::string fn_trunc(const CallArgs& a) { return round_with(a, fn::RoundMode::TowardZero); }
std::string fn_ceil(const CallArgs& a) { return round_with(a, fn::RoundMode::Up); }
std::string fn_floor(const CallArgs& a) { return round_with(a, fn::RoundMode::Down); }

// ABS keeps the digits as written: ABS(-2.50) is 2.50.
std::string fn_abs(const CallArgs& a) {
    const std::string text = std::string(trim(fn::number_text(a, 0)));
    if (const auto i = parse_int64_literal(text)) {
        if (*i == std::numeric_limits<std::int64_t>::min()) {
            return make_error_text("bigint out of range");
        }
        return std::to_string(*i < 0 ? -*i : *i);
    }
    if (const auto v = parse_float_literal(text); v && !std::isfinite(*v)) {
        return float_to_text(std::fabs(*v));
    }
    const auto decimal = fn::positional_decimal(text);
    if (!decimal) return not_a_number(text);
    const std::string_view d = *decimal;
    return std::string(d.front() == '-' || d.front() == '+' ? d.substr(1) : d);
}

constexpr std::uint8_t kStrict = kFnStrict;

constexpr FunctionDef kRows[] = {
    {"ABS", 1, 1, kStrict, FunctionForm::Call, &fn_abs},
    {"ROUND", 1, 2, kStrict, FunctionForm::Call, &fn_round},
    {"TRUNC", 1, 2, kStrict, FunctionForm::Call, &fn_trunc},
    {"CEIL", 1, 1, kStrict, FunctionForm::Call, &fn_ceil},
    {"CEILING", 1, 1, kStrict, FunctionForm::Call, &fn_ceil},
    {"FLOOR", 1, 1, kStrict, FunctionForm::Call, &fn_floor},
};

}  // namespace

std::span<const FunctionDef> rounding_functions() { return kRows; }

}  // namespace kivdb
