// Static result types of compiled nodes: operators fold their operands' types, calls of known
// functions name theirs, and a CASE or COALESCE takes its first typed branch.
#include "expr/static_type.h"

#include <array>
#include <string_view>
#include <utility>

#include "expr/compiler.h"
#include "expr/functions/function_table.h"
#include "expr/typed_compare.h"

namespace kivdb::expr {
namespace {

using Type = std::optional<ValueType>;

bool is_integer_type(ValueType t) {
    return t == ValueType::Integer || t == ValueType::SmallInt || t == ValueType::Serial ||
           t == ValueType::BigInt;
}

// Calls whose result type does not follow their arguments.
constexpr std::array<std::pair<std::string_view, ValueType>, 25> kFixedCalls = {{
    {"INTERVAL ", ValueType::Interval},  // INTERVAL '…', a literal read as a call
    {"INTERVAL'", ValueType::Interval},
    {"NOW", ValueType::TimestampTz},
    {"CURRENT_TIMESTAMP", ValueType::TimestampTz},
    {"CLOCK_TIMESTAMP", ValueType::TimestampTz},
    {"STATEMENT_TIMESTAMP", ValueType::TimestampTz},
    {"TRANSACTION_TIMESTAMP", ValueType::TimestampTz},
    {"LOCALTIMESTAMP", ValueType::Timestamp},
    {"LOCALTIME", ValueType::Time},
    {"CURRENT_DATE", ValueType::Date},
    {"MAKE_DATE", ValueType::Date},
    {"TO_DATE", ValueType::Date},
    {"MAKE_TIME", ValueType::Time},
    {"MAKE_TIMESTAMP", ValueType::Timestamp},
    {"MAKE_TIMESTAMPTZ", ValueType::TimestampTz},
    {"TO_TIMESTAMP", ValueType::TimestampTz},
    {"MAKE_INTERVAL", ValueType::Interval},
    {"AGE", ValueType::Interval},
    {"JUSTIFY_DAYS", ValueType::Interval},
    {"JUSTIFY_HOURS", ValueType::Interval},
    {"JUSTIFY_INTERVAL", ValueType::Interval},
    {"EXTRACT", ValueType::Numeric},
    {"DATE_PART", ValueType::DoublePrecision},
    {"LENGTH", ValueType::Integer},
    {"TO_CHAR", ValueType::Text},
}};

// Calls that yield one of their arguments: the first argument's type that is known.
constexpr std::array<std::string_view, 4> kArgumentCalls = {"GREATEST", "LEAST", "COALESCE",
                                                            "NULLIF"};

// Rounding keeps a binary float a float and anything else exact.
constexpr std::array<std::string_view, 6> kRoundingCalls = {"ROUND", "TRUNC", "CEIL",
                                                            "CEILING", "FLOOR", "ABS"};

Type first_known(const std::vector<NodePtr>& kids, std::size_t from, std::size_t step,
                 std::size_t end) {
    for (std::size_t i = from; i < end; i += step) {
        if (kids[i]->type) return kids[i]->type;
    }
    return std::nullopt;
}

// The type the arguments of GREATEST or COALESCE share: numbers widen (integer and numeric give
// numeric), anything else is the first known argument's.
Type common_argument_type(const std::vector<NodePtr>& kids) {
    Type common;
    for (const NodePtr& kid : kids) {
        if (!kid->type) continue;
        if (!common) {
            common = kid->type;
        } else if (is_numeric_type(*common) && is_numeric_type(*kid->type)) {
            common = arithmetic_result_type(*common, '+', *kid->type);
        }
    }
    return common;
}

// date_trunc cuts a timestamp to a timestamp and an interval to an interval; a date or a
// timestamptz to a timestamptz.
Type truncated_type(const Node& call, Compiler& compiler) {
    if (call.texts.size() < 2) return std::nullopt;
    const Type cut = compiler.compile(call.texts[1])->type;
    if (cut == ValueType::Timestamp || cut == ValueType::Interval || cut == ValueType::Time) {
        return cut;
    }
    return ValueType::TimestampTz;
}

// Roots, logarithms and powers: NUMERIC when an argument is NUMERIC and none is a binary
// float (two-argument LOG exists for NUMERIC only), else double precision.
constexpr std::array<std::string_view, 7> kFloatOrNumericCalls = {"SQRT",  "EXP",   "LN", "LOG",
                                                                  "LOG10", "POWER", "POW"};

Type float_or_numeric_type(const Node& call) {
    bool numeric = call.fn->name == "LOG" && call.kids.size() == 2;
    for (const NodePtr& kid : call.kids) {
        if (!kid->type || !is_numeric_type(*kid->type)) return std::nullopt;
        if (is_float_type(*kid->type)) return ValueType::DoublePrecision;
        numeric = numeric || *kid->type == ValueType::Numeric;
    }
    return numeric ? ValueType::Numeric : ValueType::DoublePrecision;
}

// timezone(zone, value), AT TIME ZONE: a timestamp becomes an instant, an instant (or a
// date or a quoted literal, read as one) the wall clock of the zone.
Type zone_shifted_type(const Node& call) {
    if (call.kids.size() != 2) return std::nullopt;
    const Node& value = *call.kids[1];
    if (value.type == ValueType::Timestamp) return ValueType::TimestampTz;
    const bool instant = value.type == ValueType::TimestampTz || value.type == ValueType::Date ||
                         is_untyped_literal(value);
    return instant ? Type(ValueType::Timestamp) : std::nullopt;
}

Type call_type(const Node& call, Compiler& compiler) {
    if (call.fn == nullptr) return std::nullopt;
    const std::string_view name = call.fn->name;
    for (const auto& [known, type] : kFixedCalls) {
        if (known == name) return type;
    }
    if (name == "DATE_TRUNC") return truncated_type(call, compiler);
    if (name == "TIMEZONE") return zone_shifted_type(call);
    for (const std::string_view known : kFloatOrNumericCalls) {
        if (known == name) return float_or_numeric_type(call);
    }
    for (const std::string_view known : kArgumentCalls) {
        if (known == name) return common_argument_type(call.kids);
    }
    for (const std::string_view known : kRoundingCalls) {
        if (known != name || call.kids.empty() || !call.kids[0]->type) continue;
        const ValueType arg = *call.kids[0]->type;
        if (is_float_type(arg)) return ValueType::DoublePrecision;
        if (name == "ABS" && is_integer_type(arg)) return arg;
        return is_numeric_type(arg) ? Type(ValueType::Numeric) : std::nullopt;
    }
    return std::nullopt;
}

Type arith_type(const Node& n) {
    // -x is 0 - x with the zero left untyped: it has x's type.
    if (n.negated) return n.kids.size() == 2 ? n.kids[1]->type : std::nullopt;
    if (n.kids.empty() || !n.kids[0]->type) return std::nullopt;
    Type acc = n.kids[0]->type;
    for (std::size_t i = 1; i < n.kids.size() && acc; ++i) {
        const Type rhs = n.kids[i]->type;
        acc = rhs ? arithmetic_result_type(*acc, n.ops[i - 1], *rhs) : std::nullopt;
    }
    return acc;
}

Type case_type(const Node& n, std::size_t first_result) {
    const std::size_t pairs_end = n.kids.size() - (n.sub ? 1 : 0);
    if (const Type result = first_known(n.kids, first_result, 2, pairs_end)) return result;
    return n.sub ? n.kids.back()->type : std::nullopt;
}

Type cast_type(const Node& n) {
    if (n.text.ends_with("[]")) return ValueType::Array;
    const ValueType type = parse_type_name(n.text);
    return type == ValueType::Serial ? ValueType::Integer : type;
}

}  // namespace

std::optional<ValueType> arithmetic_result_type(ValueType a, char op, ValueType b) {
    using V = ValueType;
    const bool additive = op == '+' || op == '-';
    if (a == V::Date && is_integer_type(b) && additive) return V::Date;
    if (is_integer_type(a) && b == V::Date && op == '+') return V::Date;
    if (a == V::Date && b == V::Date && op == '-') return V::Integer;
    if ((a == V::Date || a == V::Timestamp) && b == V::Interval && additive) return V::Timestamp;
    if (a == V::TimestampTz && b == V::Interval && additive) return V::TimestampTz;
    if (a == V::Interval && (b == V::Date || b == V::Timestamp) && op == '+') return V::Timestamp;
    if (a == V::Interval && b == V::TimestampTz && op == '+') return V::TimestampTz;
    if (a == b && (a == V::Timestamp || a == V::TimestampTz) && op == '-') return V::Interval;
    if (a == V::Interval && b == V::Interval && additive) return V::Interval;
    if (a == V::Interval && is_numeric_type(b) && (op == '*' || op == '/')) return V::Interval;
    if (is_numeric_type(a) && b == V::Interval && op == '*') return V::Interval;
    if (a == V::Time && b == V::Interval && additive) return V::Time;
    if (a == V::Interval && b == V::Time && op == '+') return V::Time;
    if (a == V::Time && b == V::Time && op == '-') return V::Interval;
    if (a == V::Date && b == V::Time && additive) return V::Timestamp;
    if (a == V::Time && b == V::Date && op == '+') return V::Timestamp;
    if (is_json_type(a) && op == '-') return a;  // a JSON value less a key or an element
    if (!is_numeric_type(a) || !is_numeric_type(b)) return std::nullopt;
    // ^ exists for double precision and numeric only: integers are raised as doubles.
    if (op == '^') {
        const bool numeric =
            (a == V::Numeric || b == V::Numeric) && !is_float_type(a) && !is_float_type(b);
        return numeric ? V::Numeric : V::DoublePrecision;
    }
    if (is_float_type(a) || is_float_type(b)) {
        return a == V::Real && b == V::Real ? V::Real : V::DoublePrecision;
    }
    if (a == V::Numeric || b == V::Numeric) return V::Numeric;
    if (a == V::BigInt || b == V::BigInt) return V::BigInt;
    if (a == V::SmallInt && b == V::SmallInt) return V::SmallInt;
    return V::Integer;
}

std::optional<ValueType> static_type_of(const Node& node, Compiler& compiler) {
    if (node.boolean) return ValueType::Boolean;
    switch (node.kind) {
        case NodeKind::Const: return node.type;
        case NodeKind::Column: {
            const ValueType type = compiler.table().columns[node.index].value_type;
            return type == ValueType::Serial ? ValueType::Integer : type;
        }
        case NodeKind::CastColon:
        case NodeKind::CastAs: return cast_type(node);
        case NodeKind::Arith: return arith_type(node);
        case NodeKind::Concat: {
            for (const NodePtr& kid : node.kids) {
                if (kid->type == ValueType::Array) return ValueType::Array;
            }
            return ValueType::Text;
        }
        case NodeKind::CaseSimple: return case_type(node, 2);
        case NodeKind::CaseSearched: return case_type(node, 1);
        case NodeKind::Call: return call_type(node, compiler);
        case NodeKind::Not:
        case NodeKind::And:
        case NodeKind::Or:
        case NodeKind::IsTest:
        case NodeKind::Distinct:
        case NodeKind::Between:
        case NodeKind::In:
        case NodeKind::Like:
        case NodeKind::Compare:
        case NodeKind::RegexMatch:
        case NodeKind::Quantified:
        case NodeKind::TextSearch:
        case NodeKind::FullTextMatch: return ValueType::Boolean;
        default: return std::nullopt;
    }
}

}  // namespace kivdb::expr
