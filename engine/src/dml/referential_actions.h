// Row changes that follow foreign keys: rewriting a row whose key other rows reference (ON
// UPDATE) and deleting a referenced row (ON DELETE), down the whole chain of referencing
// tables. Every change is journalled, so a refusal anywhere puts everything back.
#pragma once

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/value.h"
#include "dml/row_journal.h"

namespace kivdb {

class Engine;

// Validates `values` for the live row at (table, row), writes them, and applies the ON UPDATE
// action of every foreign key whose referenced key the write changed.
Status rewrite_row_with_actions(Engine& engine, RowJournal& journal, std::size_t table,
                                std::size_t row, std::vector<Value> values);

// Rows already removed by this statement, so that a cycle of cascades ends.
using RowSet = std::set<std::pair<std::size_t, std::size_t>>;

// Deletes the live row at (table, row) after applying the ON DELETE action of every foreign
// key that references it: refusal (NO ACTION / RESTRICT), CASCADE, SET NULL.
Status delete_row_with_actions(Engine& engine, RowJournal& journal, std::size_t table,
                               std::size_t row, RowSet& removed);

}  // namespace kivdb
