// The type side of a built-in function's row: its argument types as PostgreSQL lists them and
// how its result type follows from the arguments' types.
#pragma once

#include <cstdint>
#include <string_view>

namespace kivdb {

// How a call's result type follows from its argument types.
enum class ResultRule : std::uint8_t {
    Fixed,      // `result`, whatever the arguments
    FirstArg,   // the first argument's type (MIN, ABS, the window value functions)
    CommonArg,  // the branches' common type (COALESCE, GREATEST)
    // NULLIF: the first argument's type; the common type when it has none (an untyped literal)
    FirstOrCommonArg,
    Sum,        // SUM: integers bigint, bigint and numeric numeric, floats and intervals theirs
    Avg,        // AVG: numeric, but double precision for floats and interval for intervals
    Math,       // numeric when an argument is numeric and none a binary float, else double
    Modulo,     // the type `%` gives the two arguments
    Truncated,  // date_trunc: a timestamp's or interval's own, else timestamptz
    Element,    // the element type of its array argument (unnest), read from how it is written
};

struct CallType {
    // PostgreSQL's argument type names, comma-separated; one list per form the function has,
    // separated by ';' ("numeric;numeric,integer"). pg_proc lists one row per form.
    std::string_view args;
    ResultRule rule = ResultRule::Fixed;
    // PostgreSQL's result type name ("integer", "text[]", "name"); empty for a function whose
    // result type is not stated: it reads its arguments as texts and answers a text.
    std::string_view result;

    constexpr bool stated() const { return !result.empty(); }
};

// A row's type: `result` whatever the arguments.
constexpr CallType returns(std::string_view args, std::string_view result) {
    return {args, ResultRule::Fixed, result};
}

// A row's type that follows its arguments' types by `rule`.
constexpr CallType follows(std::string_view args, ResultRule rule, std::string_view result) {
    return {args, rule, result};
}

}  // namespace kivdb
