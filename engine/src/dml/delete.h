// DELETE FROM table [WHERE condition] [RETURNING ...].
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "core/value.h"
#include "dml/referential_actions.h"

namespace kivdb {

class Engine;

// Marks the matching rows dead after applying the ON DELETE action of every foreign key that
// references them, down the whole chain. Answers "DELETE n", a RETURNING row set of the removed
// rows, or an error after which nothing has changed.
QueryResult exec_delete(Engine& engine, std::string_view text);

// Deletes the live row at `row` of `table` as DELETE does: BEFORE DELETE triggers, the ON
// DELETE actions of the foreign keys that reference it, AFTER DELETE triggers. Answers the
// removed row's values, nothing when a BEFORE trigger's statements had removed it already, or
// the failure (the caller reverts the journal).
Result<std::optional<std::vector<Value>>> delete_one_row(Engine& engine, RowJournal& journal,
                                                         std::size_t table, std::size_t row,
                                                         RowSet& removed);

}  // namespace kivdb
