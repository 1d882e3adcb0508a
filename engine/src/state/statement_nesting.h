// The statement-nesting record: which statements are running inside which, and what each
// has logged, so that a nested statement is logged once and a failed one is withdrawn.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/statement_log.h"

namespace kivdb {

class Engine;

// Statements may run statements (IN subqueries, views, triggers, routine bodies, dynamic
// SQL). Deeper nesting than this is refused rather than allowed to exhaust the stack.
inline constexpr std::size_t kMaxStatementDepth = 64;

// What one running statement has put into the log or the COMMIT queue.
struct StatementFrame {
    std::vector<LogTicket> tickets;        // records appended to the log, unsettled
    std::optional<std::size_t> queued_at;  // its first entry in the pending COMMIT list
    std::size_t queued_count = 0;          // its entries there, from queued_at on
    bool logged = false;                   // this statement or one inside it logged it
    bool may_checkpoint = false;           // a logged statement that succeeded
};

struct StatementNesting {
    std::vector<StatementFrame> frames;  // outermost first

    std::size_t depth() const { return frames.size(); }
    // Whether the running statement, or one enclosing it, already stands in the log or the
    // COMMIT queue; a statement inside such a one is replayed through it and logs nothing.
    bool covered_by_enclosing_record() const;
};

// Opens a frame for one run of execute_sql and closes it when the run ends, also when an
// exception unwinds it (the frame's records are then withdrawn).
class StatementScope {
  public:
    explicit StatementScope(Engine& engine);
    ~StatementScope();
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

    // Settles (ok) or withdraws (failed) this statement's records; called once with the
    // statement's outcome. A failed statement's pending COMMIT entry is removed as well, and
    // its changes are reversed from the undo log. Outside a transaction the outermost
    // statement's undo entries are dropped once it has finished.
    void finish(bool ok);

  private:
    Engine& engine_;
    std::size_t undo_mark_;
    bool finished_ = false;
};

// COMMIT and ROLLBACK inside a procedural block that is itself the outermost statement,
// outside a transaction. Committing settles the records the block has made so far and keeps
// its changes, whatever happens to the rest of the block; rolling back undoes its changes so
// far and withdraws their records. Both fail with "invalid transaction termination" inside a
// transaction (which only COMMIT or ROLLBACK of its own session ends) or a nested statement.
Status commit_running_statement(Engine& engine);
Status roll_back_running_statement(Engine& engine);

// Logs `text` for the running statement unless an enclosing statement already stands in
// the log or COMMIT queue (or no log is attached). Inside a transaction the text joins the
// pending COMMIT list when `queue_in_transaction` is set; otherwise it is appended now.
// Fails with the log's error text; the caller words the refusal.
Status record_statement(Engine& engine, std::string_view text, bool queue_in_transaction);

// For a statement whose changes take several records (COPY's batches of rows): logs all of
// `texts` for the running statement, or nothing when an enclosing statement already stands in
// the log or COMMIT queue (or no log is attached). Inside a transaction they join the pending
// COMMIT list. Fails with the log's error text; the records appended so far are withdrawn
// when the statement's frame closes as failed. The texts are taken over, not copied.
Status record_statement_texts(Engine& engine, std::vector<std::string> texts);

// For handlers that log their own statement before changing anything (accounts, grants,
// routines, ...): appends it at once, also inside a transaction, unless covered.
inline Status log_own_statement(Engine& engine, std::string_view text) {
    return record_statement(engine, text, false);
}

}  // namespace kivdb
