// ON CONFLICT of INSERT: finding the row a new row collides with, and DO UPDATE.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"
#include "dml/insert_statement.h"
#include "dml/write_context.h"

namespace kivdb {

// The live row the new values collide with under the clause's target: its columns, its named
// constraint, or (no target) any PRIMARY KEY or UNIQUE constraint of the table.
Result<std::optional<std::size_t>> find_conflicting_row(WriteContext& ctx,
                                                        const OnConflictClause& clause,
                                                        const std::vector<Value>& values);

// DO UPDATE SET ... [WHERE ...] on the conflicting row; EXCLUDED.c stands for the new row's c.
// A row the WHERE condition rejects stays as it is.
Status apply_conflict_update(WriteContext& ctx, const OnConflictClause& clause, std::size_t row,
                             const std::vector<Value>& excluded);

// Expression text with EXCLUDED.c replaced by the literal of the new row's c and "table."
// qualifiers removed (outside string literals).
std::string bind_excluded(std::string_view expression, const TableDef& table,
                          const std::vector<Value>& excluded);

}  // namespace kivdb
