// Checks of a constraint against the rows a table already holds, made before the constraint is
// added: every live row must satisfy it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table_store.h"

namespace kivdb {

// "duplicate values exist for columns: [\"1\", \"abc\"]" (the second row's values) when two live
// rows hold the same key; rows with a NULL in the key take no part.
std::optional<std::string> validate_unique_on_rows(const TableStore& store, std::size_t table,
                                                   const std::vector<std::size_t>& columns);

// "existing row {} violates check expression" (the slot position counted over all slots).
std::optional<std::string> validate_check_on_rows(const TableStore& store, std::size_t table,
                                                  std::string_view expression);

// The first column among `columns` holding NULL in a live row: "Column '{}' contains null values".
std::optional<std::string> validate_not_null_on_rows(const TableStore& store, std::size_t table,
                                                     const std::vector<std::size_t>& columns);

}  // namespace kivdb
