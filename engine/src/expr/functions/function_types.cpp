// The built-in functions' argument and result types, and the rules of the result types that
// follow the arguments.
#include "expr/functions/function_types.h"

namespace kivdb {
namespace {

using Type = std::optional<ValueType>;

// PostgreSQL's types the engine keeps as another (a name as a text) and its pseudo-types.
constexpr std::pair<std::string_view, std::int32_t> kKeptTypes[] = {
    {"any", 2276},     {"anyelement", 2283}, {"anyarray", 2277},
    {"record", 2249},  {"void", 2278},       {"regclass", 2205},
    {"regtype", 2206}, {"regproc", 24},      {"regnamespace", 4089},
    {"oid", 26},       {"name", 19},         {"tsvector", 3614},
    {"tsquery", 3615}, {"inet", 869},        {"cidr", 650},
    {"macaddr", 829},  {"xml", 142},         {"cstring", 2275},
    {"regprocedure", 2202},
};

bool is_integer_type(ValueType t) {
    return t == ValueType::Integer || t == ValueType::SmallInt || t == ValueType::Serial ||
           t == ValueType::BigInt;
}

// A type name of the table as the engine's value type; an array type name is an array.
ValueType value_type_of_name(std::string_view name) {
    return name.ends_with("[]") || name == "anyarray" ? ValueType::Array : parse_type_name(name);
}

// A type's category and its place in it: a value of a lower place converts implicitly to a
// higher one (integer to numeric to double precision, date to timestamp to timestamptz).
struct Place {
    int category;
    int rank;
};

Place place_of(ValueType type) {
    using V = ValueType;
    static constexpr std::pair<V, Place> kPlaces[] = {
        {V::SmallInt, {1, 0}},
        {V::Integer, {1, 1}},
        {V::Serial, {1, 1}},
        {V::BigInt, {1, 2}},
        {V::Numeric, {1, 3}},
        {V::Real, {1, 4}},
        {V::DoublePrecision, {1, 5}},
        {V::Char, {2, 0}},
        {V::Varchar, {2, 1}},
        {V::Text, {2, 2}},
        {V::Date, {3, 0}},
        {V::Timestamp, {3, 1}},
        {V::TimestampTz, {3, 2}},
    };
    for (const auto& [listed, place] : kPlaces) {
        if (listed == type) return place;
    }
    return {10 + static_cast<int>(type), 0};
}

// The arguments' common type, or the first typed one's where they clash (the evaluator
// answers the clash).
Type common_type(std::span<const Type> args) {
    const CommonType common = common_value_type(args);
    return common.clash ? common.clash->first : common.type;
}

Type aggregate_type(ResultRule rule, Type arg) {
    if (arg == ValueType::Interval) return arg;
    if (!arg || !is_numeric_type(*arg)) return std::nullopt;
    if (*arg == ValueType::Real && rule == ResultRule::Sum) return ValueType::Real;
    if (is_float_type(*arg)) return ValueType::DoublePrecision;
    if (rule == ResultRule::Avg || *arg == ValueType::BigInt || *arg == ValueType::Numeric) {
        return ValueType::Numeric;
    }
    return ValueType::BigInt;
}

// Roots, logarithms, powers and rounding: PostgreSQL picks the numeric form when an argument
// is numeric and none is a binary float, else the double precision one (integers included);
// the two-argument ROUND, TRUNC and LOG exist for numeric only.
Type math_type(std::string_view name, std::span<const Type> args) {
    if (args.size() > 1 && (name == "ROUND" || name == "TRUNC" || name == "LOG")) {
        return ValueType::Numeric;
    }
    bool exact = false;
    bool binary = false;
    for (const Type& type : args) {
        if (!type || !is_numeric_type(*type)) return std::nullopt;
        exact = exact || *type == ValueType::Numeric;
        binary = binary || is_float_type(*type);
    }
    return exact && !binary ? ValueType::Numeric : ValueType::DoublePrecision;
}

// The type NULLIF's first argument has once `=` is chosen: its own, unless no `=` takes it
// beside the other as it is (an integer beside a numeric or a float, a numeric beside a float),
// where both were promoted to their common type.
Type equality_operand_type(Type first, Type common) {
    if (!first || !common) return first ? first : common;
    if (!is_numeric_type(*first) || !is_numeric_type(*common)) return first;
    const auto family = [](ValueType t) {
        return is_float_type(t) ? 2 : t == ValueType::Numeric ? 1 : 0;
    };
    return family(*first) == family(*common) ? first : common;
}

// date_trunc cuts a timestamp to a timestamp and an interval to an interval; a date or a
// timestamptz to a timestamptz, as does the form that names a zone.
Type truncated_type(std::span<const Type> args) {
    if (args.size() > 2) return ValueType::TimestampTz;
    const Type cut = args.size() > 1 ? args[1] : std::nullopt;
    if (cut == ValueType::Timestamp || cut == ValueType::Interval || cut == ValueType::Time) {
        return cut;
    }
    if (cut == ValueType::Date || cut == ValueType::TimestampTz) return ValueType::TimestampTz;
    return std::nullopt;
}

}  // namespace

std::optional<ValueType> call_result_type(const FunctionDef& def,
                                          std::span<const std::optional<ValueType>> args) {
    const CallType& type = def.type;
    if (!type.stated()) return std::nullopt;
    const Type first = args.empty() ? std::nullopt : args.front();
    switch (type.rule) {
        case ResultRule::Fixed:
            return value_type_of_name(type.result);
        case ResultRule::FirstArg:
            return first;
        case ResultRule::CommonArg:
            return common_type(args);
        case ResultRule::FirstOrCommonArg:
            return equality_operand_type(first, common_type(args));
        case ResultRule::Sum:
        case ResultRule::Avg:
            return aggregate_type(type.rule, first);
        case ResultRule::Math:
            return math_type(def.name, args);
        case ResultRule::Modulo:
            return args.size() == 2 && args[0] && args[1]
                       ? arithmetic_result_type(*args[0], '%', *args[1])
                       : std::nullopt;
        case ResultRule::Truncated:
            return truncated_type(args);
        case ResultRule::Element:
            // An array argument's type does not name its elements: the compiled argument does
            // (expr/static_type.cpp).
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ValueType> fixed_result_type(const CallType& type) {
    if (!type.stated() || type.rule != ResultRule::Fixed) return std::nullopt;
    return value_type_of_name(type.result);
}

std::string_view fixed_result_name(const CallType& type) {
    if (!type.stated() || type.rule != ResultRule::Fixed || type.result.starts_with("any")) {
        return {};
    }
    return type.result;
}

std::int32_t kept_type_oid(std::string_view lower_name) {
    for (const auto& [listed, oid] : kKeptTypes) {
        if (listed == lower_name) return oid;
    }
    return 0;
}

CommonType common_value_type(std::span<const std::optional<ValueType>> types) {
    CommonType out;
    for (const Type& type : types) {
        if (!type) continue;
        const ValueType t = *type == ValueType::Serial ? ValueType::Integer : *type;
        if (!out.type) {
            out.type = t;
            continue;
        }
        const Place have = place_of(*out.type);
        const Place next = place_of(t);
        if (have.category != next.category) {
            out.clash = {*out.type, t};
            return out;
        }
        if (next.rank > have.rank) out.type = t;
    }
    return out;
}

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
    // Instants of two kinds meet in the wider one: now() - TIMESTAMP '…' is an interval.
    const auto instant = [](ValueType t) {
        return t == V::Date || t == V::Timestamp || t == V::TimestampTz;
    };
    if (instant(a) && instant(b) && !(a == V::Date && b == V::Date) && op == '-') {
        return V::Interval;
    }
    if (a == V::Interval && b == V::Interval && additive) return V::Interval;
    if (a == V::Interval && is_numeric_type(b) && (op == '*' || op == '/')) return V::Interval;
    if (is_numeric_type(a) && b == V::Interval && op == '*') return V::Interval;
    if ((a == V::Time || a == V::TimeTz) && b == V::Interval && additive) return a;
    if (a == V::Interval && (b == V::Time || b == V::TimeTz) && op == '+') return b;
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

}  // namespace kivdb
