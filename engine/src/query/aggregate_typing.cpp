// Aggregate result types from the call alone.
#include "query/aggregate_typing.h"

#include <string>

#include "core/text_util.h"
#include "query/expression_typing.h"
#include "query/relation.h"

namespace kivdb {

namespace {

using Type = std::optional<ValueType>;

// SERIAL belongs here because its values are integers; sum_type(), average_type() and the bitwise
// aggregates rely on that to treat it like INTEGER.
bool is_integer(ValueType t) {
    return t == ValueType::SmallInt || t == ValueType::Integer || t == ValueType::Serial ||
           t == ValueType::BigInt;
}

// The type a call yields when it yields one of its inputs: a SERIAL is an integer, and a
// VARCHAR is compared and returned as text.
Type input_type(ValueType arg) {
    if (arg == ValueType::Serial) return ValueType::Integer;
    if (arg == ValueType::Varchar) return ValueType::Text;
    return arg;
}

Type sum_type(ValueType arg) {
    // Must come before the integer test, which BIGINT would also pass: the sum of a BIGINT is
    // NUMERIC, while that of an INTEGER is BIGINT.
    if (arg == ValueType::BigInt || arg == ValueType::Numeric) return ValueType::Numeric;
    if (is_integer(arg)) return ValueType::BigInt;
    if (is_float_type(arg) || arg == ValueType::Interval) return arg;
    return std::nullopt;
}

Type average_type(ValueType arg) {
    if (is_integer(arg) || arg == ValueType::Numeric) return ValueType::Numeric;
    // Both float widths average to double precision, unlike SUM, which keeps the width it was
    // given.
    if (is_float_type(arg)) return ValueType::DoublePrecision;
    return arg == ValueType::Interval ? Type(arg) : std::nullopt;
}

// The statistical aggregates: no interval form.
Type spread_type(ValueType arg) {
    return arg == ValueType::Interval ? std::nullopt : average_type(arg);
}

// JSON_AGG and JSONB_AGG share a kind; the name tells them apart.
ValueType json_kind_type(const AggregateCall& call) {
    // The prefix covers JSONB_OBJECT_AGG as well as JSONB_AGG, so both callers' kinds are told
    // apart by one test.
    return to_upper_ascii(trim(call.text)).starts_with("JSONB") ? ValueType::Jsonb
                                                                : ValueType::Json;
}

}  // namespace

// Works in two passes. The first switch settles the kinds whose answer does not need the argument,
// including those that answer nullopt; only then is the argument typed and the second switch
// consulted.
std::optional<ValueType> aggregate_result_type(const AggregateCall& call, const Relation& rel) {
    switch (call.kind) {
        case AggregateKind::Count:
            return ValueType::BigInt;
        case AggregateKind::BoolAnd:
        case AggregateKind::BoolOr:
            return ValueType::Boolean;
        case AggregateKind::JsonAgg:
        case AggregateKind::JsonObjectAgg:
            return json_kind_type(call);
        case AggregateKind::ArrayAgg:
        case AggregateKind::KivVariance:
        case AggregateKind::KivTrend:
        case AggregateKind::KivForecast:
        case AggregateKind::KivCorrelation:
            return std::nullopt;
        default:
            break;
    }
    const Type arg = expression_type(call.argument, &rel);
    // STRING_AGG still answers text when its argument's type is unknown; the other kinds that get
    // here give no type.
    if (!arg) return call.kind == AggregateKind::StringAgg ? Type(ValueType::Text) : std::nullopt;
    switch (call.kind) {
        case AggregateKind::Sum:
            return sum_type(*arg);
        case AggregateKind::Avg:
            return average_type(*arg);
        case AggregateKind::StddevSamp:
        case AggregateKind::StddevPop:
        case AggregateKind::VarSamp:
        case AggregateKind::VarPop:
            return spread_type(*arg);
        case AggregateKind::PercentileCont:
            // Interpolating between two values gives a fraction even for integers, hence double
            // precision; intervals stay intervals.
            return *arg == ValueType::Interval ? ValueType::Interval : ValueType::DoublePrecision;
        case AggregateKind::StringAgg:
            return *arg == ValueType::Bytea ? ValueType::Bytea : ValueType::Text;
        case AggregateKind::BitAnd:
        case AggregateKind::BitOr:
            // Bitwise folding is typed for integers only, and a SERIAL argument is announced as
            // INTEGER.
            return is_integer(*arg) ? input_type(*arg) : std::nullopt;
        default:
            // MIN, MAX, MODE and PERCENTILE_DISC return one of their inputs, so MAX of a VARCHAR
            // column is announced as text.
            return input_type(*arg);
    }
}

}  // namespace kivdb
