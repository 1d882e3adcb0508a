// Quoted literals written for a column, read as the column's type when the statement is read:
// one the type cannot read is refused whether or not any row is met, as PostgreSQL folds such a
// literal into the column's type while it plans (UPDATE t SET n = '31.5' WHERE false, 22P02).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

struct ColumnDef;
struct TableDef;

// The input error of `written` when it is one quoted literal the column cannot read.
std::optional<std::string> unreadable_literal_for(const ColumnDef& column,
                                                  std::string_view written);

// The same for the select list of INSERT … SELECT, item i written for column positions[i]; a
// query that is no single SELECT (UNION, VALUES …) is left to its rows.
std::optional<std::string> unreadable_select_literals(const TableDef& table,
                                                      const std::vector<std::size_t>& positions,
                                                      std::string_view query);

}  // namespace kivdb
