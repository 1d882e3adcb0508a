// Arithmetic over operand values: exact 64-bit integers when every operand is an integer,
// 64-bit floats otherwise, and dates moved by days (dates, timestamps and intervals are
// datetime_arith's).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/date_codec.h"
#include "core/decimal.h"
#include "core/integer_range.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/datetime_arith.h"
#include "expr/datetime_core.h"
#include "expr/decimal_arith.h"
#include "expr/eval_internal.h"
#include "expr/functions/function_types.h"
#include "expr/typed_compare.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

constexpr std::string_view kDivisionByZero = "division by zero";

bool is_date_text(std::string_view v) {
    if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
    for (const std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_ascii_digit(v[k])) return false;
    }
    return true;
}

// A date moved by a number of days (date + n, n + date, date - n), or the days between two
// dates (date - date); nothing when the operands are not of that shape.
std::optional<std::string> date_day_arith(const std::string& left, char op,
                                          const std::string& right) {
    if (is_date_text(left) && is_date_text(right) && op == '-') {
        return std::to_string(parse_date(left) - parse_date(right));
    }
    const bool date_first = is_date_text(left);
    const std::string& date = date_first ? left : right;
    const auto days = parse_int64_literal(date_first ? right : left);
    if (!is_date_text(date) || !days || (op != '+' && !(op == '-' && date_first))) {
        return std::nullopt;
    }
    // A date holds days from 4714-11-24 BC up to the year 5874898, as in PostgreSQL.
    constexpr std::int64_t kFirstDay = -2'451'545;
    constexpr std::int64_t kDaysAfterLast = 2'145'031'949;
    std::int64_t moved = 0;
    const bool overflow = op == '+' ? __builtin_add_overflow(parse_date(date), *days, &moved)
                                    : __builtin_sub_overflow(parse_date(date), *days, &moved);
    if (overflow || moved < kFirstDay || moved >= kDaysAfterLast) {
        return make_error_text("date out of range");
    }
    return format_date(moved);
}

// An operand of an all-integer chain: its value and the integer type it is read in; none for a
// quoted literal, which takes the type of what it meets ('5' + a SMALLINT is a SMALLINT sum).
struct IntegerOperand {
    std::int64_t value = 0;
    std::optional<ValueType> type;
};

// y op x computed in the wider of their types (SMALLINT op SMALLINT stays SMALLINT, anything
// beside a BIGINT is BIGINT), as PostgreSQL picks the operator; the type's "... out of range"
// when the result leaves it.
std::optional<std::string> integer_step(IntegerOperand& y, char op, const IntegerOperand& x) {
    const std::optional<ValueType> type = y.type && x.type
                                              ? arithmetic_result_type(*y.type, op, *x.type)
                                              : (y.type ? y.type : x.type);
    const IntegerRange range = integer_range_of(type.value_or(ValueType::BigInt));
    std::int64_t out = 0;
    bool overflow = false;
    switch (op) {
        case '+':
            overflow = __builtin_add_overflow(y.value, x.value, &out);
            break;
        case '-':
            overflow = __builtin_sub_overflow(y.value, x.value, &out);
            break;
        case '*':
            overflow = __builtin_mul_overflow(y.value, x.value, &out);
            break;
        case '/':
            if (x.value == 0) return std::string(kDivisionByZero);
            overflow = y.value == INT64_MIN && x.value == -1;
            if (!overflow) out = y.value / x.value;
            break;
        default:
            if (x.value == 0) return std::string(kDivisionByZero);
            out = x.value == -1 ? 0 : y.value % x.value;
    }
    if (overflow) return std::string(range.name) + " out of range";
    if (auto out_of_range = integer_range_error(range, out)) return out_of_range;
    y = {out, type};
    return std::nullopt;
}

// The chain in SQL's precedence: * / % first, then + and - from the left, each step checked in
// its own type, so that an intermediate overflow is refused even when the end is in range.
std::string integer_arith(const std::vector<IntegerOperand>& xs, const std::vector<char>& ops) {
    std::vector<IntegerOperand> terms{xs[0]};
    std::vector<char> pending;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == '*' || ops[i] == '/' || ops[i] == '%') {
            if (auto refused = integer_step(terms.back(), ops[i], xs[i + 1])) {
                return make_error_text(*refused);
            }
        } else {
            terms.push_back(xs[i + 1]);
            pending.push_back(ops[i]);
        }
    }
    IntegerOperand result = terms[0];
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (auto refused = integer_step(result, pending[i], terms[i + 1])) {
            return make_error_text(*refused);
        }
    }
    return std::to_string(result.value);
}

// The integer type an operand of an all-integer chain is read in, as it was typed when it
// compiled: SMALLINT or INTEGER where known, none for a quoted literal (and the zero of -x),
// BIGINT for anything else.
std::optional<ValueType> integer_operand_type(const Node& kid) {
    if (is_untyped_literal(kid)) return std::nullopt;
    const ValueType type = kid.type.value_or(ValueType::BigInt);
    return type == ValueType::SmallInt || type == ValueType::Integer ? type : ValueType::BigInt;
}

// Each step rounds to the result's precision: REAL arithmetic is single precision (a double
// step rounded to a float is what a float step gives for + - * / %).
std::string float_arith(const std::vector<double>& xs, const std::vector<char>& ops, bool single) {
    const auto kept = [single](double v) { return single ? static_cast<float>(v) : v; };
    std::vector<double> stack{kept(xs[0])};
    std::vector<char> pending;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const double x = kept(xs[i + 1]);
        double& y = stack.back();
        switch (ops[i]) {
            case '*':
                y = kept(y * x);
                break;
            case '/': {
                // Integer operands took integer_arith: a fraction here is kept (7.0 / 2 = 3.5).
                if (x == 0) return make_error_text(kDivisionByZero);
                y = kept(y / x);
                break;
            }
            case '%':
                if (x == 0) return make_error_text(kDivisionByZero);
                y = kept(std::fmod(y, x));
                break;
            default:
                stack.push_back(x);
                pending.push_back(ops[i]);
        }
    }
    double result = stack[0];
    for (std::size_t i = 0; i < pending.size(); ++i) {
        result = kept(pending[i] == '+' ? result + stack[i + 1] : result - stack[i + 1]);
    }
    // Finite operands that give an infinity overflowed.
    if (std::isinf(result) &&
        std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); })) {
        return make_error_text("value out of range: overflow");
    }
    return single ? float4_text(result) : float8_text(result);
}

bool is_numeric_cast(std::string_view type) {
    return type.starts_with("NUMERIC") || type.starts_with("DECIMAL");
}

// Whether a call's result is NUMERIC by its static type (round(x, 2), extract(...)): its
// scale is kept through arithmetic, as PostgreSQL keeps it.
bool is_numeric_call(const Node& kid) {
    return kid.kind == NodeKind::Call && kid.type == ValueType::Numeric;
}

// Whether an operand is NUMERIC or an integer by its form: a literal, an integer or NUMERIC
// column, a cast to one of those, a NUMERIC call, or arithmetic over such operands. Floats and
// other calls are not.
bool is_exact_operand(const Node& kid, const EvalEnv& env) {
    switch (kid.kind) {
        case NodeKind::Const:
            return true;
        case NodeKind::Call:
            return is_numeric_call(kid);
        case NodeKind::Column: {
            if (!env.table || kid.index >= env.table->columns.size()) return false;
            const ValueType type = env.table->columns[kid.index].value_type;
            return type == ValueType::Numeric || type == ValueType::Integer ||
                   type == ValueType::BigInt || type == ValueType::SmallInt ||
                   type == ValueType::Serial;
        }
        case NodeKind::CastAs:
            return integer_range_named(kid.text) || is_numeric_cast(kid.text);
        case NodeKind::Arith:
            return std::all_of(kid.kids.begin(), kid.kids.end(),
                               [&](const NodePtr& k) { return is_exact_operand(*k, env); });
        default:
            return false;
    }
}

// Whether an exact operand is NUMERIC rather than an integer: a NUMERIC column, cast or call,
// a literal written with a point, or arithmetic over one.
bool is_numeric_operand(const Node& kid, const EvalEnv& env) {
    switch (kid.kind) {
        case NodeKind::Const:
            return kid.text.find('.') != std::string::npos;
        case NodeKind::Call:
            return is_numeric_call(kid);
        case NodeKind::Column:
            return env.table && kid.index < env.table->columns.size() &&
                   env.table->columns[kid.index].value_type == ValueType::Numeric;
        case NodeKind::CastAs:
            return is_numeric_cast(kid.text);
        case NodeKind::Arith:
            return std::any_of(kid.kids.begin(), kid.kids.end(),
                               [&](const NodePtr& k) { return is_numeric_operand(*k, env); });
        default:
            return false;
    }
}

double operand_number(const std::string& v) { return parse_float_literal(v).value_or(0.0); }

bool is_datetime_operand(const std::string& v) {
    return is_interval_text(v) ||
           (v.size() >= 10 && is_date_text(std::string_view(v).substr(0, 10)));
}

// An untyped literal added to or taken from an interval, or added to a timestamp or a time of
// day, is interval input ('1 hour'), as PostgreSQL resolves it; the refusal of a text no
// interval reads, else nothing.
std::optional<std::string> read_literal_beside_interval(const Node& n,
                                                        std::vector<std::string>& values) {
    if (n.negated) return std::nullopt;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::optional<ValueType> other =
            is_interval_text(values[1 - k]) ? ValueType::Interval : n.kids[1 - k]->type;
        if (!is_untyped_literal(*n.kids[k]) || is_untyped_pinned_instant(*n.kids[k]) ||
            is_interval_text(values[k]) || !takes_interval_beside(other, n.ops[0])) {
            continue;
        }
        values[k] = interval_literal_text(values[k]);
        if (is_error_text(values[k])) return values[k];
    }
    return std::nullopt;
}

// One operator over two values of any kind.
std::string combine_pair(const std::string& a, char op, const std::string& b) {
    if (auto refused = refused_datetime_operator(a, op, b)) return *refused;
    if (auto moved = date_day_arith(a, op, b)) return *moved;
    if (auto moved = datetime_arith(a, op, b)) return *moved;
    const auto x = parse_int64_literal(a);
    const auto y = parse_int64_literal(b);
    if (x && y) return integer_arith({{*x, std::nullopt}, {*y, std::nullopt}}, {op});
    return float_arith({operand_number(a), operand_number(b)}, {op}, false);
}

// A chain with a date, timestamp or interval in it (t + 5 * INTERVAL '1 hour'), reduced pair
// by pair in SQL's precedence: * / % first, then + and - from the left. Nothing for a chain
// without one.
std::optional<std::string> datetime_chain(const std::vector<std::string>& values,
                                          const std::vector<char>& ops) {
    if (std::none_of(values.begin(), values.end(), is_datetime_operand)) return std::nullopt;
    std::vector<std::string> terms{values[0]};
    std::vector<char> pending;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == '*' || ops[i] == '/' || ops[i] == '%') {
            terms.back() = combine_pair(terms.back(), ops[i], values[i + 1]);
            if (is_error_text(terms.back())) return terms.back();
        } else {
            terms.push_back(values[i + 1]);
            pending.push_back(ops[i]);
        }
    }
    std::string result = terms[0];
    for (std::size_t i = 0; i < pending.size() && !is_error_text(result); ++i) {
        result = combine_pair(result, pending[i], terms[i + 1]);
    }
    return result;
}

// Whether the chain is one that eval_arith reduces as decimals: exact operands, one of them
// NUMERIC (so no integer type's range applies).
bool is_decimal_chain(const Node& n, const EvalEnv& env) {
    return n.kind == NodeKind::Arith && is_exact_operand(n, env) && is_numeric_operand(n, env);
}

std::optional<std::optional<WideDecimal>> wide_chain(const Node& n, const EvalEnv& env);

// An operand read as a wide decimal without its text: a NUMERIC or integer column, a number
// literal, or a decimal chain over such. Holds no value for NULL; nothing for any other operand.
std::optional<std::optional<WideDecimal>> wide_operand(const Node& kid, const EvalEnv& env) {
    switch (kid.kind) {
        case NodeKind::Const: {
            const std::optional<ShortDecimal> d = parse_short_decimal(kid.text);
            if (!d) return std::nullopt;
            return std::optional<WideDecimal>(WideDecimal{d->coefficient, d->scale});
        }
        case NodeKind::Column: {
            if (kid.index >= env.row.size()) return std::optional<WideDecimal>();
            const Value& v = env.row[kid.index];
            if (v.is_null) return std::optional<WideDecimal>();
            if (v.value_type == ValueType::Numeric) {
                if (!v.text.empty()) return std::nullopt;
                return std::optional<WideDecimal>(WideDecimal{v.int_val, v.scale});
            }
            const bool integer =
                v.value_type == ValueType::Integer || v.value_type == ValueType::BigInt ||
                v.value_type == ValueType::SmallInt || v.value_type == ValueType::Serial;
            if (!integer) return std::nullopt;
            return std::optional<WideDecimal>(WideDecimal{v.int_val, 0});
        }
        case NodeKind::Arith:
            if (!is_decimal_chain(kid, env)) return std::nullopt;
            return wide_chain(kid, env);
        default:
            return std::nullopt;
    }
}

// The chain's value (none for NULL), or nothing when an operand is not read so.
std::optional<std::optional<WideDecimal>> wide_chain(const Node& n, const EvalEnv& env) {
    // Read per row, so held in place: a longer chain is left to the text evaluation.
    std::array<WideDecimal, 8> values;
    if (n.kids.size() > values.size()) return std::nullopt;
    for (std::size_t k = 0; k < n.kids.size(); ++k) {
        const auto operand = wide_operand(*n.kids[k], env);
        if (!operand) return std::nullopt;
        // As eval_arith does, the first NULL operand makes the chain NULL.
        if (!*operand) return operand;
        values[k] = **operand;
    }
    const std::optional<WideDecimal> result =
        wide_decimal_chain(std::span(values).first(n.kids.size()), n.ops);
    if (!result) return std::nullopt;
    return result;
}

}  // namespace

std::optional<Value> eval_arith_exact(const Node& n, const EvalEnv& env) {
    if (!is_decimal_chain(n, env)) return std::nullopt;
    const auto result = wide_chain(n, env);
    if (!result) return std::nullopt;
    if (!*result) return Value::null();
    const WideDecimal& d = **result;
    if (d.mantissa >= INT64_MIN && d.mantissa <= INT64_MAX && d.scale <= UINT16_MAX) {
        return Value::numeric_scaled(static_cast<std::int64_t>(d.mantissa),
                                     static_cast<std::uint16_t>(d.scale));
    }
    return numeric_value(decimal_of_wide(d.mantissa, d.scale));
}

std::string eval_arith(const Node& n, const EvalEnv& env) {
    std::vector<std::string> values;
    values.reserve(n.kids.size());
    for (const auto& kid : n.kids) {
        values.push_back(eval_node(*kid, env));
        if (is_error_text(values.back()) || is_null_text(values.back())) return values.back();
    }
    if (values.size() == 2 && n.ops[0] == '-' && yields_jsonb(*n.kids[0], env)) {
        return jsonb_delete(values[0], *n.kids[1], values[1]);
    }
    if (values.size() == 2) {
        if (n.negated && is_interval_text(values[1])) return negated_interval(values[1]);
        if (auto refused = read_literal_beside_interval(n, values)) return *refused;
        if (auto refused = refused_datetime_operator(values[0], n.ops[0], values[1]))
            return *refused;
        if (auto moved = date_day_arith(values[0], n.ops[0], values[1])) return *moved;
        if (auto moved = datetime_arith(values[0], n.ops[0], values[1])) return *moved;
    } else if (auto chained = datetime_chain(values, n.ops)) {
        return *chained;
    }
    // A double operand makes the whole chain a double, whatever its digits look like:
    // 3::float8 / 2 is 1.5.
    const bool as_float = n.type && is_float_type(*n.type);
    const bool exact = !as_float && is_exact_operand(n, env);
    if (exact && is_numeric_operand(n, env)) {
        std::vector<DecimalOperand> operands;
        operands.reserve(values.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            operands.push_back({&values[k], !is_numeric_operand(*n.kids[k], env)});
        }
        if (auto decimal = decimal_arith(operands, n.ops)) return *decimal;
    }
    std::vector<IntegerOperand> ints;
    ints.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto i = as_float ? std::nullopt : parse_int64_literal(values[k]);
        if (!i) break;
        ints.push_back({*i, integer_operand_type(*n.kids[k])});
    }
    if (ints.size() == values.size()) return integer_arith(ints, n.ops);
    if (exact) {
        std::vector<DecimalOperand> operands;
        operands.reserve(values.size());
        for (const auto& v : values) operands.push_back({&v, parse_int64_literal(v).has_value()});
        if (auto decimal = decimal_arith(operands, n.ops)) return *decimal;
    }
    std::vector<double> xs;
    xs.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        // A REAL operand is the float it holds, widened exactly: 0.1::real * 3 is not 0.3.
        const double x = operand_number(values[k]);
        xs.push_back(n.kids[k]->type == ValueType::Real ? static_cast<float>(x) : x);
    }
    // -x of a float keeps the sign of zero, which 0 - x would lose.
    if (n.negated && xs.size() == 2 && as_float) {
        return n.type == ValueType::Real ? float4_text(-xs[1]) : float8_text(-xs[1]);
    }
    return float_arith(xs, n.ops, n.type == ValueType::Real);
}

}  // namespace kivdb::expr
