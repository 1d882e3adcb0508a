// The static result type of a compiled expression node, found once when it compiles: from
// column types, literals, casts, operators and the result types of known calls.
#pragma once

#include <optional>

#include "core/value.h"
#include "expr/expr_node.h"

namespace kivdb::expr {

class Compiler;

// The type `node` yields, its kids already typed; nullopt when it is not known (NULL, a quoted
// literal of no declared type, a call of no fixed type). A call that reads its arguments as
// text has the argument its type follows compiled through `compiler`.
std::optional<ValueType> static_type_of(const Node& node, Compiler& compiler);

}  // namespace kivdb::expr
