// The durability hooks the statement entry calls: the statement log and the undo journal.
//
// The engine runs without durability until start-up attaches implementations of both
// (Engine::statement_log, Engine::undo_journal). The entry decides *when* to log and undo;
// the implementations decide *how*.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/statement.h"

namespace kivdb {

class Engine;

// Names one queued record until its statement has finished.
using LogTicket = std::uint64_t;

// The records that frame a committed transaction of several records in the log. Replay runs
// them as the transaction words they are, so the transaction comes back whole; a frame without
// its closing record (a crash during the write) is cut off or rolled back, never half applied.
inline constexpr std::string_view kBatchOpenText = "BEGIN";
inline constexpr std::string_view kBatchCloseText = "COMMIT";

// The write-ahead statement log.
class StatementLog {
  public:
    virtual ~StatementLog() = default;

    // Queues one record holding `text`. The record belongs to a statement that has not
    // finished: it must not be written out (not even by a forced flush of the pending
    // records) until settle(). Fails with the log's error text; nothing is queued then.
    virtual Result<LogTicket> append(std::string_view text) = 0;
    // append for a text the caller gives up, which a log may keep without copying it.
    virtual Result<LogTicket> append_owned(std::string&& text) { return append(text); }
    // The statement finished successfully: its record may be written with the others.
    virtual void settle(LogTicket ticket) = 0;
    // The statement failed and its changes were undone: the record leaves the queue unwritten.
    virtual void withdraw(LogTicket ticket) = 0;

    // Whether enough records have been logged since the last checkpoint to take another.
    virtual bool checkpoint_due() const = 0;
    // Checkpoint of the current tables, re-logging of the schema objects the checkpoint does
    // not hold, flush. Fails with the text of the checkpoint or flush failure.
    virtual Status checkpoint(Engine& engine) = 0;
};

// What a modifying statement is about to change, captured before it runs.
class UndoSnapshot {
  public:
    virtual ~UndoSnapshot() = default;
};

// The undo machinery: makes each modifying statement atomic and feeds ROLLBACK.
class UndoJournal {
  public:
    virtual ~UndoJournal() = default;

    // What `statement` is about to change; nullptr when it changes nothing undoable.
    virtual std::unique_ptr<UndoSnapshot> capture(Engine& engine, const Statement& statement) = 0;
    // The statement succeeded inside a transaction: keep its undo entries for ROLLBACK.
    virtual void record(Engine& engine, std::unique_ptr<UndoSnapshot> snapshot) = 0;
    // The statement failed: put back whatever part of it had already happened.
    virtual void revert(Engine& engine, std::unique_ptr<UndoSnapshot> snapshot) = 0;
};

}  // namespace kivdb
