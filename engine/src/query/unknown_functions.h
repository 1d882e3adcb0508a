// Calls of functions that do not exist, found when an expression is compiled: PostgreSQL
// refuses them while it plans, before any row is read, whatever rows there would be.
#pragma once

#include <string>

#include "expr/eval_expr.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

// PostgreSQL's message for the first call in `e` of a name that is neither a built-in nor a
// routine `engine` knows ("function f(integer, unknown) does not exist", its arguments' types
// read against `rel`); empty when every call is known.
std::string unknown_function_error(const Engine& engine, const CompiledExpr& e,
                                   const Relation& rel);

}  // namespace kivdb
