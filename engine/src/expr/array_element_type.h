// The element type of an array-valued expression, as PostgreSQL types it.
#pragma once

#include <optional>

#include "core/table_store.h"
#include "core/value.h"
#include "expr/expr_node.h"

namespace kivdb::expr {

// The element type of `node`'s array: a cast to T[], an array column of `table`, ARRAY[...] of
// its elements' common type (a nested constructor's elements for a sub-array), or a || joining
// one of them; nullopt when none is known. SERIAL reads as INTEGER.
std::optional<ValueType> array_element_type(const Node& node, const TableDef& table);

}  // namespace kivdb::expr
