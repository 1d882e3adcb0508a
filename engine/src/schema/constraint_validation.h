// Checks of a constraint against the rows a table already holds, made before the constraint is
// added: every live row must satisfy it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table_store.h"
#include "expr/eval_expr.h"

namespace kivdb {

// The refusals are PostgreSQL's (schema/constraint_messages.h).

// Two live rows hold the same key of the unique index `index` (rows with a NULL in the key take
// no part); the detail names the second row's key. With `among`, only the rows it holds for
// count (a partial index's predicate).
std::optional<std::string> validate_unique_on_rows(const TableStore& store, std::size_t table,
                                                   const std::vector<std::size_t>& columns,
                                                   std::string_view index,
                                                   const CompiledExpr* among = nullptr);

// A live row fails the CHECK constraint `name`.
std::optional<std::string> validate_check_on_rows(const TableStore& store, std::size_t table,
                                                  std::string_view expression,
                                                  std::string_view name);

// The first column among `columns` holding NULL in a live row.
std::optional<std::string> validate_not_null_on_rows(const TableStore& store, std::size_t table,
                                                     const std::vector<std::size_t>& columns);

}  // namespace kivdb
