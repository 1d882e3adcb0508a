// The common statement exit of every statement that passed the write-ahead stage.
#pragma once

#include <cstdint>
#include <functional>

#include "core/query_result.h"
#include "statement/write_ahead.h"

namespace kivdb {

class Engine;

// A failed logged statement is undone (its record is withdrawn when its frame closes, and the
// positions of the sequences it drew from are logged in its place); a
// successful one inside a transaction keeps its undo entries; then the row result of a
// statement a client sent (not one run inside another) longer than max_result_rows is cut,
// with the warning tag.
QueryResult finish_statement(Engine& engine, WriteAhead stage, QueryResult result);

// How a logged statement is made all-or-nothing: by the undo journal's snapshot, or (for the
// single-row fast paths, which run outside transactions only) by the handler itself, which
// puts back what it wrote before it answers a failure; the snapshot would then be unused.
enum class UndoCapture : unsigned char { Snapshot, HandlerReverts };

// A statement that reached the write-ahead stage: the stage, the handler, the common exit, and
// a checkpoint noted as due when a logged statement succeeded. A refused log append answers
// without running the handler.
QueryResult run_logged_statement(
    Engine& engine, const Statement& statement,
    const std::function<QueryResult(Engine& engine, const Statement& statement)>& handler,
    UndoCapture capture = UndoCapture::Snapshot);
// The same for a multi-row INSERT of literals outside a transaction (`text` in normal form),
// whose handler reads no view of the statement and undoes its own failures: a long batch is
// logged without copies of its text.
QueryResult run_logged_insert(Engine& engine, std::string_view text,
                              const std::function<QueryResult(Engine& engine)>& handler);

// The row cap alone: keeps the first `cap` rows (0 = no cap) and names the cut in a warning after
// the tag: "SELECT <cap>", or the write's own tag for the RETURNING rows of a write.
void apply_result_row_cap(QueryResult& result, std::uint64_t cap);

}  // namespace kivdb
