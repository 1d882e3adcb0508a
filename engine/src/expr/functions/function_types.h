// The argument and result types of the built-in functions: one row per function and argument
// types, the one source of a call's type. The compiled expression's static type, the type a
// result column is announced as, pg_typeof and pg_proc all read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/value.h"

namespace kivdb {

// How a call's result type follows from its argument types.
enum class ResultRule : std::uint8_t {
    Fixed,      // `result`, whatever the arguments
    FirstArg,   // the first argument's type (MIN, NULLIF, ABS, the window value functions)
    CommonArg,  // the type the arguments share, numbers widened (COALESCE, GREATEST)
    Sum,        // SUM: integers bigint, bigint and numeric numeric, floats and intervals theirs
    Avg,        // AVG: numeric, but double precision for floats and interval for intervals
    Math,       // numeric when an argument is numeric and none a binary float, else double
    Modulo,     // the type `%` gives the two arguments
    Truncated,  // date_trunc: a timestamp's or interval's own, else timestamptz
};

struct FunctionType {
    std::string_view name;    // upper case, as the function table names it
    std::string_view args;    // PostgreSQL's argument type names, comma-separated
    ResultRule rule;
    std::string_view result;  // PostgreSQL's result type name ("integer", "text[]", "name")
};

// Every row, functions in the order pg_proc lists them.
std::span<const FunctionType> function_types();

// The first row of a function, or null when the table does not type it.
const FunctionType* function_type_named(std::string_view upper_name);

// The type a call of `upper_name` yields given its argument types (nullopt where one is not
// known); nullopt when the function is not typed or its arguments leave the type open.
std::optional<ValueType> call_result_type(std::string_view upper_name,
                                          std::span<const std::optional<ValueType>> args);

// The OID of a type the engine keeps as another type (a name or an inet as a text) or of a
// pseudo-type ("name", "inet", "regclass", "anyelement"), by its lower-case name; 0 for others.
std::int32_t kept_type_oid(std::string_view lower_name);

// The type a Fixed function always yields; nullopt for the others.
std::optional<ValueType> fixed_function_type(std::string_view upper_name);

// The type of `a op b` for the operators + - * / % ^; nullopt where no operator takes the pair.
std::optional<ValueType> arithmetic_result_type(ValueType a, char op, ValueType b);

}  // namespace kivdb
