// The procedural language's expression evaluator: values as text, variables by name, no tree.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "state/engine.h"

namespace kivdb {

// Variable name (lower case) to value text of a running procedural body.
using PlVariables = std::map<std::string, std::string>;

// The value a division or remainder by zero yields; SQL callers turn it into the error
// "division by zero".
inline constexpr std::string_view kDivByZeroText = "__DIV_BY_ZERO__";

// Evaluates a procedural expression: "||", literals, numbers, "::" of literals, + - * / %
// (right-most top-level operator first), negation, scalar subqueries, variables, and dotted
// names run as SQL. Never fails: what it cannot compute evaluates to its own text.
std::string eval_plsql_expr(Engine& engine, std::string_view expression,
                            const PlVariables& variables);

// Writes the variables into an SQL text as literals (longest names first, whole words outside
// string literals only).
std::string substitute_plsql_vars(std::string_view sql, const PlVariables& variables);

// Position of the right-most top-level occurrence of `op` (outside quotes and parentheses);
// a "-" that is a sign rather than a subtraction is passed over.
std::optional<std::size_t> rfind_top_level(std::string_view text, char op);

}  // namespace kivdb
