// The state of one open transaction. Each session has its own: the running session's sits in
// Engine::transaction while its statement runs, the others wait in Engine::parked_transactions
// (EngineHandle moves them in and out around each statement).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dml/undo_log.h"

namespace kivdb {

// Who runs a statement: a client session (numbered from 1) or the server itself.
using SessionId = std::uint64_t;
// Background work and start-up: never waits for a transaction, never owns one.
inline constexpr SessionId kSystemSession = 0;

// The catalogs as they stood at BEGIN or at a savepoint, and the undo-log length then.
struct TransactionImage;

struct Savepoint {
    std::string name;
    std::size_t pending_length = 0;  // length of pending_statements when the savepoint was set
    std::shared_ptr<const TransactionImage> image;
};

// A key of a DEFERRABLE unique constraint that a written row shared with another row when it
// was written: whether two rows still share it is asked when the key's check runs. `row` holds
// the written row's values, by which the key is found and the refusal names it.
struct OwedKeyCheck {
    std::size_t table = 0;
    std::string constraint;  // lower-cased, as the index list keeps it
    std::vector<Value> row;
};

struct TransactionState {
    bool in_transaction = false;
    // READ ONLY: a statement that would write is refused (25006).
    bool read_only = false;
    // A statement that reads the database ran in it: a READ ONLY one can no longer be made
    // READ WRITE (25001).
    bool queried = false;
    // The transaction's changes were undone: it is aborted and can only end. After an error
    // its session saw (a deadlock), COMMIT is answered as ROLLBACK, as PostgreSQL does.
    bool lost = false;
    // Set when they were undone with records the log failed to write, which its session has not
    // heard of: its COMMIT fails with this message instead of being answered as ROLLBACK.
    std::string lost_to_log;
    // A statement of it was stopped while it had savepoints: it is aborted as a lost one is, but
    // keeps its changes and locks, so that ROLLBACK TO a savepoint takes it back up from there,
    // as PostgreSQL lets it; ROLLBACK, COMMIT or the session's end undo it all.
    bool aborted_at_savepoint = false;

    // Whether it answers only the words that end it (25P02 otherwise).
    bool aborted() const { return lost || aborted_at_savepoint; }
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
    // Keys of deferred unique constraints that rows shared at the end of their statements.
    std::vector<OwedKeyCheck> deferred_key_checks;
    // Whether the session holds the whole engine (no other writer until it ends): set by the
    // engine handle before each of the session's statements; an engine without a handle (log
    // replay, tools) has no other writer.
    bool holds_whole_engine = true;
    // The catalogs as they stood when it took the whole engine. Until then its changes are row
    // changes only, undone from the undo log alone: other transactions may have committed
    // rows and counters of the same tables meanwhile, which an image taken earlier would wipe.
    std::shared_ptr<const TransactionImage> whole_engine_image;
};

}  // namespace kivdb
