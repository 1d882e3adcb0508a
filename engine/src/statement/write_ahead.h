// The write-ahead stage: decides whether a statement that reached the DDL and DML dispatch
// is a logged statement, logs it (or queues it for COMMIT) and captures its undo snapshot.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/query_result.h"
#include "core/statement.h"
#include "core/statement_log.h"
#include "schema/sequence_catalog.h"
#include "statement/statement_effects.h"

namespace kivdb {

class Engine;

// U begins with one of the write-ahead prefixes (byte for byte, no word-boundary test).
bool is_logged_statement(std::string_view upper);

// What the stage hands to the dispatch and the common exit.
struct WriteAhead {
    bool logged = false;
    std::unique_ptr<UndoSnapshot> undo;  // nullptr: nothing to undo
    // The sequences as the statement found them, when its own record (outside a transaction)
    // is what repeats its sequence calls on replay: if it fails, the values it drew are logged
    // on their own.
    std::optional<std::vector<SequenceDef>> sequences_at_start;
    // Set when the statement's own record was logged here (not one an enclosing statement's
    // record covers): the record may give way to the statement's effects once it succeeded.
    std::optional<EffectWatch> effects;
};

// Logs a logged statement (unless an enclosing statement is already logged): appended now
// outside a transaction, queued for COMMIT inside one. A failed append stops the statement
// with "WAL write failed: {} — mutation aborted for data safety"; nothing has run then.
// The undo snapshot is captured for every logged statement when an undo journal is
// attached, so that a failing statement can be undone, in or out of a transaction; a caller
// outside a transaction whose handler undoes its own failures passes capture_undo false.
std::variant<WriteAhead, QueryResult> run_write_ahead_stage(Engine& engine,
                                                            const Statement& statement,
                                                            bool capture_undo = true);
// The logging alone, for a statement known to be logged: `logged_text` is logged as it is, no
// view of it is needed and no undo snapshot is taken (the caller takes one, or its handler
// undoes its own failures outside a transaction).
std::variant<WriteAhead, QueryResult> run_write_ahead_stage(Engine& engine,
                                                            std::string_view logged_text);

}  // namespace kivdb
