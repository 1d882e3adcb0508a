// The one transaction state of the engine, used by the session that opened it (EngineHandle
// makes the other sessions wait until it ends).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dml/undo_log.h"

namespace kivdb {

// The catalogs as they stood at BEGIN or at a savepoint, and the undo-log length then.
struct TransactionImage;

struct Savepoint {
    std::string name;
    std::size_t pending_length = 0;  // length of pending_statements when the savepoint was set
    std::shared_ptr<const TransactionImage> image;
};

struct TransactionState {
    bool in_transaction = false;
    // The transaction's changes were undone with records the log failed to write: it is
    // aborted and can only end (ROLLBACK, or COMMIT answered as ROLLBACK).
    bool lost = false;
    // Texts of logged statements run inside the open transaction, written to the log at COMMIT.
    std::vector<std::string> pending_statements;
    std::vector<Savepoint> savepoints;
    // What ROLLBACK puts back.
    std::shared_ptr<const TransactionImage> begin_image;
    // Row and table changes of the running statements and, inside a transaction, of every
    // statement since BEGIN.
    UndoLog undo_log;
    // SET CONSTRAINTS of the open transaction: ALL's mode (true: deferred), then the modes of
    // keys named since, by lower-cased name; a key in neither has its declared mode.
    std::optional<bool> all_constraints_deferred;
    std::map<std::string, bool> constraint_deferred;
    // Deferred foreign keys (lower-cased names) whose checks were put off to COMMIT.
    std::set<std::string> deferred_checks;
};

}  // namespace kivdb
