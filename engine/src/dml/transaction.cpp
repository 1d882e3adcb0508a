// Transaction words and savepoints. Each session has its own transaction (the engine handle
// moves it in for the session's statements): BEGIN and each SAVEPOINT take an image
// of the catalogs and mark the undo log, and ROLLBACK / ROLLBACK TO reverse the undo log to the
// mark and put the image back. The logged statement texts wait on pending_statements and reach the
// log only at COMMIT, all of them or none, framed so that replay applies them whole.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/statement.h"
#include "core/tag_warning.h"
#include "core/text_util.h"
#include "dml/deferred_constraints.h"
#include "dml/dml_handlers.h"
#include "dml/transaction_image.h"
#include "schema/sequence_log.h"
#include "state/engine.h"
#include "state/session_control_of.h"

namespace kivdb {

namespace {

void end_transaction(Engine& engine) { engine.transaction = TransactionState{}; }

QueryResult tag(const char* text) { return QueryResult::command(text, 0); }

// COMMIT or ROLLBACK with no transaction open does nothing; PostgreSQL says so in a warning.
QueryResult no_transaction(const char* text) {
    return QueryResult::command(tag_with_warning(text, kNoTransactionWarning), 0);
}

// The records of a committed transaction: one record alone, several inside the batch frame.
std::vector<std::string_view> commit_records(const std::vector<std::string>& texts) {
    std::vector<std::string_view> records;
    records.reserve(texts.size() + 2);
    const bool framed = texts.size() > 1;
    if (framed) records.push_back(kBatchOpenText);
    records.insert(records.end(), texts.begin(), texts.end());
    if (framed) records.push_back(kBatchCloseText);
    return records;
}

// Hands every pending text to the log as unsettled records first and settles them only when
// all were accepted, so a failed COMMIT leaves no part of the transaction in the log.
Status write_pending(StatementLog& log, const std::vector<std::string>& texts) {
    std::vector<LogTicket> tickets;
    tickets.reserve(texts.size() + 2);
    for (std::string_view text : commit_records(texts)) {
        Result<LogTicket> ticket = log.append(text);
        if (!ticket.ok()) {
            for (LogTicket queued : tickets) log.withdraw(queued);
            return Error{ticket.error()};
        }
        tickets.push_back(*ticket);
    }
    for (LogTicket ticket : tickets) log.settle(ticket);
    return ok_status();
}

void checkpoint_after_commit(Engine& engine, StatementLog& log) {
    if (!log.checkpoint_due()) return;
    const Status done = log.checkpoint(engine);
    if (!done.ok()) {
        const std::string line =
            "[CHECKPOINT] WARNING: post-COMMIT checkpoint failed: " + done.error() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

std::string trimmed(std::string_view name) { return std::string(trim(name)); }

QueryResult no_savepoint(std::string_view name) {
    return QueryResult::error("Savepoint '" + std::string(name) + "' does not exist");
}

// The savepoint ROLLBACK TO [SAVEPOINT] names; nothing for another statement.
std::optional<std::string_view> rollback_to_name(std::string_view stripped) {
    for (std::string_view head : {"ROLLBACK TO SAVEPOINT ", "ROLLBACK TO "}) {
        if (stripped.size() > head.size() && iequals_ascii(stripped.substr(0, head.size()), head)) {
            return trim(stripped.substr(head.size()));
        }
    }
    return std::nullopt;
}

}  // namespace

QueryResult begin_transaction(Engine& engine, const TransactionModes& modes) {
    TransactionState& state = engine.transaction;
    if (!state.in_transaction) {
        const std::shared_ptr<SessionControl> session = asking_session_control(engine);
        // What the session holds stays held: the statement after a held-back BEGIN was admitted
        // before the BEGIN ran.
        const bool whole_engine = state.holds_whole_engine;
        state = TransactionState{};
        state.in_transaction = true;
        state.holds_whole_engine = whole_engine;
        state.read_only = modes.read_only.value_or(
            session && session->default_read_only.load(std::memory_order_relaxed));
        state.begin_image = take_transaction_image(engine);
        if (whole_engine) state.whole_engine_image = state.begin_image;
    }
    return tag("BEGIN");
}

QueryResult commit_transaction(Engine& engine) {
    if (!engine.transaction.in_transaction) return no_transaction("COMMIT");
    // A deferred key that fails ends the transaction rolled back: none of it stays or is logged.
    if (std::optional<DeferredViolation> violation = run_deferred_checks(engine, true)) {
        (void)rollback_transaction(engine);
        return QueryResult::error(std::move(violation->message), violation->sqlstate);
    }
    if (StatementLog* log = engine.statement_log.get()) {
        if (engine.transaction.begin_image) {
            queue_sequence_positions(engine, engine.transaction.begin_image->sequences);
        }
        const Status written = write_pending(*log, engine.transaction.pending_statements);
        if (!written.ok()) {
            // Nothing of the transaction reached the log, so none of it may stay: it ends
            // rolled back, and its turn passes to the writers waiting for it.
            (void)rollback_transaction(engine);
            return QueryResult::error("WAL write failed: " + written.error() +
                                      " — operation aborted");
        }
        end_transaction(engine);
        checkpoint_after_commit(engine, *log);
        return tag("COMMIT");
    }
    end_transaction(engine);
    return tag("COMMIT");
}

QueryResult rollback_transaction(Engine& engine) {
    if (!engine.transaction.in_transaction) return no_transaction("ROLLBACK");
    const std::shared_ptr<const TransactionImage> begin = engine.transaction.begin_image;
    if (begin) restore_transaction_image(engine, *begin);
    end_transaction(engine);
    // Sequence values drawn inside the transaction stay drawn.
    if (begin) log_sequence_positions(engine, begin->sequences);
    return tag("ROLLBACK");
}

void abort_transaction(Engine& engine) {
    TransactionState& state = engine.transaction;
    if (!state.in_transaction) return;
    // With savepoints the client may go back to one and carry on: what came before it stays.
    if (!state.savepoints.empty()) {
        state.aborted_at_savepoint = true;
        return;
    }
    (void)rollback_transaction(engine);
    state.in_transaction = true;
    state.lost = true;
}

QueryResult answer_in_lost_transaction(Engine& engine, std::string_view stripped) {
    if (engine.transaction.aborted_at_savepoint) {
        if (std::optional<std::string_view> name = rollback_to_name(stripped)) {
            QueryResult back = rollback_to_savepoint(engine, *name);
            if (back.ok) engine.transaction.aborted_at_savepoint = false;
            return back;
        }
    }
    for (std::string_view word : {"rollback", "commit", "end", "abort"}) {
        if (iequals_ascii(stripped, word)) {
            const std::string lost_to_log = std::move(engine.transaction.lost_to_log);
            // Undoes what an abort at a savepoint kept; a lost transaction has nothing left.
            (void)rollback_transaction(engine);
            // A COMMIT must not read as success for changes the session never heard were lost.
            const bool commit = word == "commit" || word == "end";
            if (commit && !lost_to_log.empty()) return QueryResult::error(lost_to_log);
            return tag("ROLLBACK");
        }
    }
    return aborted_transaction_failure();
}

QueryResult aborted_transaction_failure() {
    return QueryResult::error(
        "current transaction is aborted, commands ignored until end of transaction block", "25P02");
}

QueryResult create_savepoint(Engine& engine, std::string_view savepoint) {
    TransactionState& state = engine.transaction;
    if (!state.in_transaction) {
        return QueryResult::error("SAVEPOINT can only be used in a transaction");
    }
    const std::string name = trimmed(savepoint);
    std::erase_if(state.savepoints,
                  [&](const Savepoint& s) { return iequals_ascii(s.name, name); });
    Savepoint made;
    made.name = name;
    made.pending_length = state.pending_statements.size();
    made.image = take_transaction_image(engine);
    state.savepoints.push_back(std::move(made));
    return tag("SAVEPOINT");
}

QueryResult release_savepoint(Engine& engine, std::string_view savepoint) {
    TransactionState& state = engine.transaction;
    if (!state.in_transaction) {
        return QueryResult::error("RELEASE SAVEPOINT can only be used in a transaction");
    }
    const std::string name = trimmed(savepoint);
    const auto found =
        std::find_if(state.savepoints.begin(), state.savepoints.end(),
                     [&](const Savepoint& s) { return iequals_ascii(s.name, name); });
    if (found == state.savepoints.end()) return no_savepoint(name);
    state.savepoints.erase(found, state.savepoints.end());
    return tag("RELEASE");
}

QueryResult rollback_to_savepoint(Engine& engine, std::string_view savepoint) {
    TransactionState& state = engine.transaction;
    if (!state.in_transaction) {
        return QueryResult::error("ROLLBACK TO SAVEPOINT can only be used in a transaction");
    }
    const std::string name = trimmed(savepoint);
    const auto found =
        std::find_if(state.savepoints.rbegin(), state.savepoints.rend(),
                     [&](const Savepoint& s) { return iequals_ascii(s.name, name); });
    if (found == state.savepoints.rend()) return no_savepoint(name);
    const Savepoint& target = *found;
    restore_transaction_image(engine, *target.image);
    // The undone statements must not reach the log at COMMIT.
    state.pending_statements.resize(
        std::min(target.pending_length, state.pending_statements.size()));
    // The named savepoint stays, to be rolled back to again; later ones are gone.
    state.savepoints.erase(found.base(), state.savepoints.end());
    return tag("ROLLBACK");
}

}  // namespace kivdb
