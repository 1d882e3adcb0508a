// Small value and column services that other subsystems call while walking rows and columns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table_store.h"

namespace kivdb {

// One element of a JSON array aggregate: absent for SQL NULL; the value's display text
// as is when it begins with "[" or "{" or reads as a number; otherwise in double quotes
// (no escaping). Positions are the caller's own, taken from the same lists.
std::optional<std::string> json_agg_element_text(const std::vector<RowList>& rows,
                                                 std::size_t table_pos, std::size_t row_pos,
                                                 std::size_t column_pos);

// Position of the first column named `name` (ASCII case-insensitive), or absent.
std::optional<std::size_t> unpivot_column_position(const TableDef& table, std::string_view name);
// As unpivot_column_position over the table at `table_pos`, the name trimmed first.
std::optional<std::size_t> table_column_position_trimmed(const std::vector<TableDef>& tables,
                                                         std::size_t table_pos,
                                                         std::string_view name);

}  // namespace kivdb
