// Row changes that follow foreign keys: rewriting a row whose key other rows reference (ON
// UPDATE) and deleting a referenced row (ON DELETE), down the whole chain of referencing
// tables. Every change is journalled, so a refusal anywhere puts everything back.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "core/value.h"
#include "dml/row_journal.h"

namespace kivdb {

class Engine;

// Validates `values` for the live row at (table, row), writes them, and applies the ON UPDATE
// action of every foreign key whose referenced key the write changed: CASCADE, SET NULL, or
// (NO ACTION / RESTRICT) a check owed in the journal until settle_reference_checks.
Status rewrite_row_with_actions(Engine& engine, RowJournal& journal, std::size_t table,
                                std::size_t row, std::vector<Value> values);

// Rows already removed by this statement, so that a cycle of cascades ends.
using RowSet = std::set<std::pair<std::size_t, std::size_t>>;

// Deletes the live row at (table, row) after applying the ON DELETE action of every foreign
// key that references it: CASCADE, SET NULL, or (NO ACTION / RESTRICT) a check owed in the
// journal until settle_reference_checks.
Status delete_row_with_actions(Engine& engine, RowJournal& journal, std::size_t table,
                               std::size_t row, RowSet& removed);

// Runs the checks the journal owes, once the statement's rows are written, as PostgreSQL runs
// NO ACTION at the statement's end: a key taken away while rows referenced it is refused
// (23503) when no row holds it now and a remaining row still references it. So rows that refer
// only to each other may all go, and a key that collides is refused as a duplicate first. The
// journal owes nothing afterwards; the caller reverts it on a refusal.
Status settle_reference_checks(Engine& engine, RowJournal& journal);
// The same for a statement about to answer: a refusal reverts the journal and is the answer.
std::optional<QueryResult> settle_or_refuse(Engine& engine, RowJournal& journal);

}  // namespace kivdb
