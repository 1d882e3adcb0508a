// The built-in functions' argument and result types, and the rules of the result types that
// follow the arguments.
#include "expr/functions/function_types.h"

#include <algorithm>
#include <array>

namespace kivdb {
namespace {

using Type = std::optional<ValueType>;

constexpr std::array<FunctionType, 210> kTypes = {{
    {"COUNT", "any", ResultRule::Fixed, "bigint"},
    {"SUM", "numeric", ResultRule::Sum, "numeric"},
    {"AVG", "numeric", ResultRule::Avg, "numeric"},
    {"MIN", "anyelement", ResultRule::FirstArg, "anyelement"},
    {"MAX", "anyelement", ResultRule::FirstArg, "anyelement"},
    {"COALESCE", "anyelement,anyelement", ResultRule::CommonArg, "anyelement"},
    {"NULLIF", "anyelement,anyelement", ResultRule::CommonArg, "anyelement"},
    {"GREATEST", "anyelement,anyelement", ResultRule::CommonArg, "anyelement"},
    {"LEAST", "anyelement,anyelement", ResultRule::CommonArg, "anyelement"},
    {"ABS", "numeric", ResultRule::FirstArg, "numeric"},
    {"ROUND", "numeric", ResultRule::Math, "numeric"},
    {"ROUND", "numeric,integer", ResultRule::Math, "numeric"},
    {"TRUNC", "numeric", ResultRule::Math, "numeric"},
    {"TRUNC", "numeric,integer", ResultRule::Math, "numeric"},
    {"CEIL", "numeric", ResultRule::Math, "numeric"},
    {"CEILING", "numeric", ResultRule::Math, "numeric"},
    {"FLOOR", "numeric", ResultRule::Math, "numeric"},
    {"SIGN", "numeric", ResultRule::Math, "numeric"},
    {"SQRT", "numeric", ResultRule::Math, "numeric"},
    {"EXP", "numeric", ResultRule::Math, "numeric"},
    {"LN", "numeric", ResultRule::Math, "numeric"},
    {"LOG", "numeric", ResultRule::Math, "numeric"},
    {"LOG", "numeric,numeric", ResultRule::Math, "numeric"},
    {"LOG10", "numeric", ResultRule::Math, "numeric"},
    {"POWER", "numeric,numeric", ResultRule::Math, "numeric"},
    {"POW", "numeric,numeric", ResultRule::Math, "numeric"},
    {"MOD", "integer,integer", ResultRule::Modulo, "integer"},
    {"DIV", "numeric,numeric", ResultRule::Fixed, "numeric"},
    {"CBRT", "double precision", ResultRule::Fixed, "double precision"},
    {"DEGREES", "double precision", ResultRule::Fixed, "double precision"},
    {"RADIANS", "double precision", ResultRule::Fixed, "double precision"},
    {"SIN", "double precision", ResultRule::Fixed, "double precision"},
    {"COS", "double precision", ResultRule::Fixed, "double precision"},
    {"TAN", "double precision", ResultRule::Fixed, "double precision"},
    {"ASIN", "double precision", ResultRule::Fixed, "double precision"},
    {"ACOS", "double precision", ResultRule::Fixed, "double precision"},
    {"ATAN", "double precision", ResultRule::Fixed, "double precision"},
    {"ATAN2", "double precision,double precision", ResultRule::Fixed, "double precision"},
    {"COT", "double precision", ResultRule::Fixed, "double precision"},
    {"SINH", "double precision", ResultRule::Fixed, "double precision"},
    {"COSH", "double precision", ResultRule::Fixed, "double precision"},
    {"TANH", "double precision", ResultRule::Fixed, "double precision"},
    {"ASINH", "double precision", ResultRule::Fixed, "double precision"},
    {"ACOSH", "double precision", ResultRule::Fixed, "double precision"},
    {"ATANH", "double precision", ResultRule::Fixed, "double precision"},
    {"PI", "", ResultRule::Fixed, "double precision"},
    {"RANDOM", "", ResultRule::Fixed, "double precision"},
    {"SETSEED", "double precision", ResultRule::Fixed, "void"},
    {"FACTORIAL", "bigint", ResultRule::Fixed, "numeric"},
    {"SCALE", "numeric", ResultRule::Fixed, "integer"},
    {"WIDTH_BUCKET", "numeric,numeric,numeric,integer", ResultRule::Fixed, "integer"},
    {"NOW", "", ResultRule::Fixed, "timestamp with time zone"},
    {"CURRENT_TIMESTAMP", "", ResultRule::Fixed, "timestamp with time zone"},
    {"CLOCK_TIMESTAMP", "", ResultRule::Fixed, "timestamp with time zone"},
    {"STATEMENT_TIMESTAMP", "", ResultRule::Fixed, "timestamp with time zone"},
    {"TRANSACTION_TIMESTAMP", "", ResultRule::Fixed, "timestamp with time zone"},
    {"LOCALTIMESTAMP", "", ResultRule::Fixed, "timestamp without time zone"},
    {"LOCALTIME", "", ResultRule::Fixed, "time without time zone"},
    {"CURRENT_DATE", "", ResultRule::Fixed, "date"},
    {"CURRENT_TIME", "", ResultRule::Fixed, "time with time zone"},
    {"INTERVAL ", "text", ResultRule::Fixed, "interval"},
    {"INTERVAL'", "text", ResultRule::Fixed, "interval"},
    {"TO_TIMESTAMP", "double precision", ResultRule::Fixed, "timestamp with time zone"},
    {"TO_TIMESTAMP", "text,text", ResultRule::Fixed, "timestamp with time zone"},
    {"TO_DATE", "text,text", ResultRule::Fixed, "date"},
    {"TO_CHAR", "timestamp with time zone,text", ResultRule::Fixed, "text"},
    {"MAKE_DATE", "integer,integer,integer", ResultRule::Fixed, "date"},
    {"MAKE_TIME", "integer,integer,double precision", ResultRule::Fixed, "time without time zone"},
    {"MAKE_TIMESTAMP", "integer,integer,integer,integer,integer,double precision", ResultRule::Fixed, "timestamp without time zone"},
    {"MAKE_TIMESTAMPTZ", "integer,integer,integer,integer,integer,double precision", ResultRule::Fixed, "timestamp with time zone"},
    {"MAKE_INTERVAL", "integer", ResultRule::Fixed, "interval"},
    {"AGE", "timestamp with time zone,timestamp with time zone", ResultRule::Fixed, "interval"},
    {"AGE", "timestamp with time zone", ResultRule::Fixed, "interval"},
    {"JUSTIFY_DAYS", "interval", ResultRule::Fixed, "interval"},
    {"JUSTIFY_HOURS", "interval", ResultRule::Fixed, "interval"},
    {"JUSTIFY_INTERVAL", "interval", ResultRule::Fixed, "interval"},
    {"EXTRACT", "text,timestamp with time zone", ResultRule::Fixed, "numeric"},
    {"DATE_PART", "text,timestamp with time zone", ResultRule::Fixed, "double precision"},
    {"DATE_TRUNC", "text,timestamp with time zone", ResultRule::Truncated, "timestamp with time zone"},
    {"DATE", "text", ResultRule::Fixed, "date"},
    {"DATE_TRUNC", "text,timestamp with time zone,text", ResultRule::Fixed, "timestamp with time zone"},
    {"LENGTH", "text", ResultRule::Fixed, "integer"},
    {"CHAR_LENGTH", "text", ResultRule::Fixed, "integer"},
    {"CHARACTER_LENGTH", "text", ResultRule::Fixed, "integer"},
    {"OCTET_LENGTH", "text", ResultRule::Fixed, "integer"},
    {"BIT_LENGTH", "text", ResultRule::Fixed, "integer"},
    {"STRPOS", "text,text", ResultRule::Fixed, "integer"},
    {"POSITION", "text,text", ResultRule::Fixed, "integer"},
    {"ASCII", "text", ResultRule::Fixed, "integer"},
    {"CHR", "integer", ResultRule::Fixed, "text"},
    {"UPPER", "text", ResultRule::Fixed, "text"},
    {"LOWER", "text", ResultRule::Fixed, "text"},
    {"INITCAP", "text", ResultRule::Fixed, "text"},
    {"CONCAT", "any", ResultRule::Fixed, "text"},
    {"CONCAT_WS", "text,any", ResultRule::Fixed, "text"},
    {"SUBSTR", "text,integer", ResultRule::Fixed, "text"},
    {"SUBSTR", "text,integer,integer", ResultRule::Fixed, "text"},
    {"SUBSTRING", "text,integer,integer", ResultRule::Fixed, "text"},
    {"TRIM", "text", ResultRule::Fixed, "text"},
    {"LTRIM", "text", ResultRule::Fixed, "text"},
    {"LTRIM", "text,text", ResultRule::Fixed, "text"},
    {"RTRIM", "text", ResultRule::Fixed, "text"},
    {"RTRIM", "text,text", ResultRule::Fixed, "text"},
    {"BTRIM", "text", ResultRule::Fixed, "text"},
    {"BTRIM", "text,text", ResultRule::Fixed, "text"},
    {"REPLACE", "text,text,text", ResultRule::Fixed, "text"},
    {"TRANSLATE", "text,text,text", ResultRule::Fixed, "text"},
    {"LPAD", "text,integer", ResultRule::Fixed, "text"},
    {"LPAD", "text,integer,text", ResultRule::Fixed, "text"},
    {"RPAD", "text,integer", ResultRule::Fixed, "text"},
    {"RPAD", "text,integer,text", ResultRule::Fixed, "text"},
    {"LEFT", "text,integer", ResultRule::Fixed, "text"},
    {"RIGHT", "text,integer", ResultRule::Fixed, "text"},
    {"REPEAT", "text,integer", ResultRule::Fixed, "text"},
    {"REVERSE", "text", ResultRule::Fixed, "text"},
    {"SPLIT_PART", "text,text,integer", ResultRule::Fixed, "text"},
    {"MD5", "text", ResultRule::Fixed, "text"},
    {"FORMAT", "text", ResultRule::Fixed, "text"},
    {"QUOTE_IDENT", "text", ResultRule::Fixed, "text"},
    {"QUOTE_LITERAL", "text", ResultRule::Fixed, "text"},
    {"STARTS_WITH", "text,text", ResultRule::Fixed, "boolean"},
    {"REGEXP_LIKE", "text,text", ResultRule::Fixed, "boolean"},
    {"REGEXP_LIKE", "text,text,text", ResultRule::Fixed, "boolean"},
    {"REGEXP_REPLACE", "text,text,text", ResultRule::Fixed, "text"},
    {"REGEXP_REPLACE", "text,text,text,text", ResultRule::Fixed, "text"},
    {"REGEXP_MATCH", "text,text", ResultRule::Fixed, "text[]"},
    {"REGEXP_SPLIT_TO_ARRAY", "text,text", ResultRule::Fixed, "text[]"},
    {"STRING_TO_ARRAY", "text,text", ResultRule::Fixed, "text[]"},
    {"ARRAY_TO_STRING", "anyarray,text", ResultRule::Fixed, "text"},
    {"ARRAY_LENGTH", "anyarray,integer", ResultRule::Fixed, "integer"},
    {"CARDINALITY", "anyarray", ResultRule::Fixed, "integer"},
    {"ARRAY_POSITION", "anyarray,anyelement", ResultRule::Fixed, "integer"},
    {"ARRAY_POSITIONS", "anyarray,anyelement", ResultRule::Fixed, "integer[]"},
    {"ARRAY_APPEND", "anyarray,anyelement", ResultRule::FirstArg, "anyarray"},
    {"ARRAY_PREPEND", "anyelement,anyarray", ResultRule::Fixed, "anyarray"},
    {"ARRAY_CAT", "anyarray,anyarray", ResultRule::FirstArg, "anyarray"},
    {"ARRAY_REMOVE", "anyarray,anyelement", ResultRule::FirstArg, "anyarray"},
    {"ENCODE", "bytea,text", ResultRule::Fixed, "text"},
    {"DECODE", "text,text", ResultRule::Fixed, "bytea"},
    {"DIGEST", "text,text", ResultRule::Fixed, "bytea"},
    {"GEN_RANDOM_UUID", "", ResultRule::Fixed, "uuid"},
    {"JSONB_ARRAY_LENGTH", "jsonb", ResultRule::Fixed, "integer"},
    {"JSONB_TYPEOF", "jsonb", ResultRule::Fixed, "text"},
    {"JSON_TYPEOF", "json", ResultRule::Fixed, "text"},
    {"JSONB_PRETTY", "jsonb", ResultRule::Fixed, "text"},
    {"JSON_BUILD_OBJECT", "any", ResultRule::Fixed, "json"},
    {"JSONB_BUILD_OBJECT", "any", ResultRule::Fixed, "jsonb"},
    {"JSON_BUILD_ARRAY", "any", ResultRule::Fixed, "json"},
    {"JSONB_BUILD_ARRAY", "any", ResultRule::Fixed, "jsonb"},
    {"TO_JSON", "anyelement", ResultRule::Fixed, "json"},
    {"TO_JSONB", "anyelement", ResultRule::Fixed, "jsonb"},
    {"ROW_TO_JSON", "record", ResultRule::Fixed, "json"},
    {"JSONB_SET", "jsonb,text[],jsonb", ResultRule::Fixed, "jsonb"},
    {"JSONB_STRIP_NULLS", "jsonb", ResultRule::Fixed, "jsonb"},
    {"JSON_AGG", "anyelement", ResultRule::Fixed, "json"},
    {"JSONB_AGG", "anyelement", ResultRule::Fixed, "jsonb"},
    {"JSON_OBJECT_AGG", "any,any", ResultRule::Fixed, "json"},
    {"JSONB_OBJECT_AGG", "any,any", ResultRule::Fixed, "jsonb"},
    {"ROW_NUMBER", "", ResultRule::Fixed, "bigint"},
    {"RANK", "", ResultRule::Fixed, "bigint"},
    {"DENSE_RANK", "", ResultRule::Fixed, "bigint"},
    {"NTILE", "integer", ResultRule::Fixed, "integer"},
    {"PERCENT_RANK", "", ResultRule::Fixed, "double precision"},
    {"CUME_DIST", "", ResultRule::Fixed, "double precision"},
    {"LAG", "anyelement", ResultRule::FirstArg, "anyelement"},
    {"LEAD", "anyelement", ResultRule::FirstArg, "anyelement"},
    {"FIRST_VALUE", "anyelement", ResultRule::FirstArg, "anyelement"},
    {"LAST_VALUE", "anyelement", ResultRule::FirstArg, "anyelement"},
    {"NTH_VALUE", "anyelement,integer", ResultRule::FirstArg, "anyelement"},
    {"NEXTVAL", "regclass", ResultRule::Fixed, "bigint"},
    {"CURRVAL", "regclass", ResultRule::Fixed, "bigint"},
    {"LASTVAL", "", ResultRule::Fixed, "bigint"},
    {"SETVAL", "regclass,bigint", ResultRule::Fixed, "bigint"},
    {"VERSION", "", ResultRule::Fixed, "text"},
    {"CURRENT_DATABASE", "", ResultRule::Fixed, "name"},
    {"CURRENT_CATALOG", "", ResultRule::Fixed, "name"},
    {"CURRENT_SCHEMA", "", ResultRule::Fixed, "name"},
    {"CURRENT_USER", "", ResultRule::Fixed, "name"},
    {"SESSION_USER", "", ResultRule::Fixed, "name"},
    {"CURRENT_ROLE", "", ResultRule::Fixed, "name"},
    {"USER", "", ResultRule::Fixed, "name"},
    {"CURRENT_SETTING", "text", ResultRule::Fixed, "text"},
    {"SET_CONFIG", "text,text,boolean", ResultRule::Fixed, "text"},
    {"PG_BACKEND_PID", "", ResultRule::Fixed, "integer"},
    {"INET_SERVER_PORT", "", ResultRule::Fixed, "integer"},
    {"PG_IS_IN_RECOVERY", "", ResultRule::Fixed, "boolean"},
    {"PG_CANCEL_BACKEND", "integer", ResultRule::Fixed, "boolean"},
    {"PG_TERMINATE_BACKEND", "integer", ResultRule::Fixed, "boolean"},
    {"PG_TYPEOF", "any", ResultRule::Fixed, "regtype"},
    {"PG_GET_EXPR", "text,oid", ResultRule::Fixed, "text"},
    {"FORMAT_TYPE", "oid,integer", ResultRule::Fixed, "text"},
    {"PG_GET_USERBYID", "oid", ResultRule::Fixed, "name"},
    {"PG_ENCODING_TO_CHAR", "integer", ResultRule::Fixed, "name"},
    {"PG_TABLE_IS_VISIBLE", "oid", ResultRule::Fixed, "boolean"},
    {"PG_TYPE_IS_VISIBLE", "oid", ResultRule::Fixed, "boolean"},
    {"PG_FUNCTION_IS_VISIBLE", "oid", ResultRule::Fixed, "boolean"},
    {"PG_OPERATOR_IS_VISIBLE", "oid", ResultRule::Fixed, "boolean"},
    {"PG_TABLE_SIZE", "regclass", ResultRule::Fixed, "bigint"},
    {"PG_RELATION_SIZE", "regclass", ResultRule::Fixed, "bigint"},
    {"PG_TOTAL_RELATION_SIZE", "regclass", ResultRule::Fixed, "bigint"},
    {"PG_DATABASE_SIZE", "name", ResultRule::Fixed, "bigint"},
    {"PG_SIZE_PRETTY", "bigint", ResultRule::Fixed, "text"},
    {"OBJ_DESCRIPTION", "oid,name", ResultRule::Fixed, "text"},
    {"COL_DESCRIPTION", "oid,integer", ResultRule::Fixed, "text"},
    {"TO_TSVECTOR", "text", ResultRule::Fixed, "tsvector"},
    {"TO_TSQUERY", "text", ResultRule::Fixed, "tsquery"},
    {"PLAINTO_TSQUERY", "text", ResultRule::Fixed, "tsquery"},
    {"PHRASETO_TSQUERY", "text", ResultRule::Fixed, "tsquery"},
    {"WEBSEARCH_TO_TSQUERY", "text", ResultRule::Fixed, "tsquery"},
    {"TS_RANK", "tsvector,tsquery", ResultRule::Fixed, "real"},

}};

// PostgreSQL's types the engine keeps as another (a name as a text) and its pseudo-types.
constexpr std::pair<std::string_view, std::int32_t> kKeptTypes[] = {
    {"any", 2276},          {"anyelement", 2283}, {"anyarray", 2277}, {"record", 2249},
    {"void", 2278},         {"regclass", 2205},   {"regtype", 2206},  {"regproc", 24},
    {"regnamespace", 4089}, {"oid", 26},          {"name", 19},       {"tsvector", 3614},
    {"tsquery", 3615},      {"inet", 869},        {"cidr", 650},      {"macaddr", 829},
    {"xml", 142},           {"time with time zone", 1266},            {"timetz", 1266},
    {"cstring", 2275},
};

bool is_integer_type(ValueType t) {
    return t == ValueType::Integer || t == ValueType::SmallInt || t == ValueType::Serial ||
           t == ValueType::BigInt;
}

// A type name of the table as the engine's value type; an array type name is an array.
ValueType value_type_of_name(std::string_view name) {
    return name.ends_with("[]") || name == "anyarray" ? ValueType::Array : parse_type_name(name);
}

// The row of the function for `arity` arguments: the one of that many, else the first.
const FunctionType* row_for(std::string_view upper_name, std::size_t arity) {
    const FunctionType* first = nullptr;
    for (const FunctionType& row : kTypes) {
        if (row.name != upper_name) continue;
        const std::size_t listed =
            row.args.empty() ? 0 : static_cast<std::size_t>(std::count(row.args.begin(), row.args.end(), ',')) + 1;
        if (listed == arity) return &row;
        if (first == nullptr) first = &row;
    }
    return first;
}

// The type the arguments share: numbers widen (integer and numeric give numeric), anything
// else is the first known argument's.
Type common_type(std::span<const Type> args) {
    Type common;
    for (const Type& type : args) {
        if (!type) continue;
        if (!common) {
            common = type;
        } else if (is_numeric_type(*common) && is_numeric_type(*type)) {
            common = arithmetic_result_type(*common, '+', *type);
        }
    }
    return common;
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

// date_trunc cuts a timestamp to a timestamp and an interval to an interval; a date or a
// timestamptz to a timestamptz.
Type truncated_type(std::span<const Type> args) {
    const Type cut = args.size() > 1 ? args[1] : std::nullopt;
    if (cut == ValueType::Timestamp || cut == ValueType::Interval || cut == ValueType::Time) {
        return cut;
    }
    if (cut == ValueType::Date || cut == ValueType::TimestampTz) return ValueType::TimestampTz;
    return std::nullopt;
}

}  // namespace

std::span<const FunctionType> function_types() { return kTypes; }

const FunctionType* function_type_named(std::string_view upper_name) {
    for (const FunctionType& row : kTypes) {
        if (row.name == upper_name) return &row;
    }
    return nullptr;
}

std::optional<ValueType> call_result_type(std::string_view upper_name,
                                          std::span<const std::optional<ValueType>> args) {
    const FunctionType* row = row_for(upper_name, args.size());
    if (row == nullptr) return std::nullopt;
    const Type first = args.empty() ? std::nullopt : args.front();
    switch (row->rule) {
        case ResultRule::Fixed: return value_type_of_name(row->result);
        case ResultRule::FirstArg: return first;
        case ResultRule::CommonArg: return common_type(args);
        case ResultRule::Sum:
        case ResultRule::Avg: return aggregate_type(row->rule, first);
        case ResultRule::Math: return math_type(upper_name, args);
        case ResultRule::Modulo:
            return args.size() == 2 && args[0] && args[1]
                       ? arithmetic_result_type(*args[0], '%', *args[1])
                       : std::nullopt;
        case ResultRule::Truncated: return truncated_type(args);
    }
    return std::nullopt;
}

std::int32_t kept_type_oid(std::string_view lower_name) {
    for (const auto& [listed, oid] : kKeptTypes) {
        if (listed == lower_name) return oid;
    }
    return 0;
}

std::optional<ValueType> fixed_function_type(std::string_view upper_name) {
    const FunctionType* row = function_type_named(upper_name);
    if (row == nullptr || row->rule != ResultRule::Fixed) return std::nullopt;
    return value_type_of_name(row->result);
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

}  // namespace kivdb
