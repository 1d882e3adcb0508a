// The rules that turn a function row's stated types and a call's argument types into the call's
// result type, and the type arithmetic of the operators. The compiled expression's static type,
// the type a result column is announced as, pg_typeof and pg_proc all read the rows through it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/value.h"
#include "expr/functions/function_table.h"

namespace kivdb {

// The type a call of `def` yields given its argument types (nullopt where one is not known);
// nullopt when the row states no type or its arguments leave the type open.
std::optional<ValueType> call_result_type(const FunctionDef& def,
                                          std::span<const std::optional<ValueType>> args);

// The type a Fixed row always yields; nullopt for the others.
std::optional<ValueType> fixed_result_type(const CallType& type);

// PostgreSQL's name of the type a Fixed row always yields ("name", "text[]"); empty for the
// others and for a polymorphic result, which follows the arguments.
std::string_view fixed_result_name(const CallType& type);

// The OID of a type the engine keeps as another type (a name or an inet as a text) or of a
// pseudo-type ("name", "inet", "regclass", "anyelement"), by its lower-case name; 0 for others.
std::int32_t kept_type_oid(std::string_view lower_name);

// The common type of the values that meet in one result (CASE, COALESCE, UNION, VALUES), as
// PostgreSQL resolves it: within a category (numbers, strings, dates and timestamps) the one
// every other converts to implicitly, the category's preferred type winning; values of no type
// (nullopt: an unknown literal or NULL) take it. `clash` holds the first two types of
// different categories, which cannot be matched (42804); `type` is nullopt when no value has
// a type (the result is then text).
struct CommonType {
    std::optional<ValueType> type;
    std::optional<std::pair<ValueType, ValueType>> clash;
};
CommonType common_value_type(std::span<const std::optional<ValueType>> types);

// The type of `a op b` for the operators + - * / % ^; nullopt where no operator takes the pair.
std::optional<ValueType> arithmetic_result_type(ValueType a, char op, ValueType b);

}  // namespace kivdb
