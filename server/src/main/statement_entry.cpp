// The statement entry shared by the doors: one statement under the engine lock.
#include "main/statement_entry.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "dml/dml_handlers.h"
#include "dml/read_view.h"
#include "persistence/engine_persistence.h"
#include "persistence/flush_loop.h"
#include "persistence/log_loss.h"
#include "state/engine.h"
#include "state/write_locks.h"
#include "statement/admitted_statement.h"
#include "statement/execute_sql.h"
#include "statement/fast_paths.h"
#include "statement/kill_session.h"
#include "statement/session_statements.h"
#include "statement/shared_reads.h"
#include "statement/write_lock_needs.h"

namespace qorkiv {

kivdb::QueryResult handle_speed_command(kivdb::EngineHandle& handle, SpeedMode* speed,
                                        std::string_view sql) {
    return enter_statement(speed, kivdb::kSystemSession, sql,
                           [&]() -> StatementOutcome {
                               if (std::optional<kivdb::QueryResult> read =
                                       run_committed_read(handle, kivdb::kSystemSession, sql)) {
                                   return {std::move(*read)};
                               }
                               auto guard = handle.lock_database();
                               if (!guard) return {lock_failure(guard.error())};
                               return {kivdb::execute_sql(guard->engine(), sql)};
                           })
        .result;
}

std::optional<kivdb::QueryResult> run_committed_read(kivdb::EngineHandle& handle,
                                                     kivdb::SessionId session,
                                                     std::string_view sql) {
    if (!kivdb::may_run_as_shared_read(sql) || handle.in_transaction(session)) {
        return std::nullopt;
    }
    kivdb::Result<std::shared_ptr<kivdb::Engine>> view = kivdb::committed_read_view(handle);
    if (!view) return lock_failure(view.error());
    if (!*view) return std::nullopt;
    return run_read_on_view(**view, session, sql);
}

std::optional<kivdb::QueryResult> run_read_on_view(kivdb::Engine& view, kivdb::SessionId session,
                                                   std::string_view sql) {
    if (std::optional<kivdb::PointSelectShape> shape = kivdb::point_select_shape(sql)) {
        if (auto answer = kivdb::view_point_select(view, *shape)) return answer;
    }
    if (!kivdb::runs_as_shared_read(view, sql)) return std::nullopt;
    return kivdb::execute_shared_read(view, sql, session);
}

namespace {

// The outcome of a statement whose lock call failed. A wait refused at once is handed back to
// be waited for elsewhere; a wait cut short inside a transaction aborts that transaction, as
// any error does in PostgreSQL: the statement's rows were never locked, so nothing of it can be
// kept or undone statement by statement, and the client must hear E, not an open transaction.
StatementOutcome refused_outcome(kivdb::EngineHandle& handle, kivdb::SessionId session,
                                 kivdb::TransactionWait wait, const std::string& error) {
    StatementOutcome refused{lock_failure(error)};
    if (wait == kivdb::TransactionWait::Refuse) {
        refused.turn_refused = error == kivdb::kTransactionBusyMessage;
        return refused;
    }
    refused.wait_cut = true;
    if (handle.in_transaction(session)) {
        refused.transaction_open = abort_session_transaction(handle, session);
        refused.transaction_lost = refused.transaction_open;
    }
    return refused;
}

// Whether the statement failed with its budget's failure (kivdb::StatementBudget::failure): a
// cancel, a timeout, the end of its session or its memory limit stopped it.
bool stopped_by_budget(const kivdb::QueryResult& result) {
    return !result.ok &&
           (kivdb::stop_sqlstate(result.message).has_value() || result.sqlstate == "53200");
}

// A read at length of the session's own transaction, on the view of it made before the lock was
// let go; a read its budget stopped aborts the transaction, as one stopped on the engine does.
StatementOutcome read_on_own_view(kivdb::EngineHandle& handle, kivdb::SessionId session,
                                  kivdb::Engine& view, std::string_view sql) {
    StatementOutcome outcome{kivdb::execute_shared_read(view, sql, session)};
    if (stopped_by_budget(outcome.result)) {
        outcome.transaction_lost = abort_session_transaction(handle, session);
    }
    outcome.ran = true;
    outcome.transaction_open = true;
    return outcome;
}

}  // namespace

StatementOutcome run_session_statement(kivdb::EngineHandle& handle, kivdb::SessionId session,
                                       std::string_view sql, kivdb::TransactionWait wait,
                                       std::string_view opening, LogLead lead) {
    // Ending a session never waits for the engine: the session it ends may be holding it.
    if (std::optional<kivdb::QueryResult> killed =
            kivdb::answer_kill_session(handle.activity().sessions, sql)) {
        StatementOutcome outcome{std::move(*killed)};
        outcome.ran = true;
        return outcome;
    }
    // Nor does a statement that touches no table data, outside a transaction; it does not count
    // as run, so a held-back BEGIN stays held, as for a read.
    if (std::optional<kivdb::QueryResult> answer =
            kivdb::answer_without_engine_lock(handle, session, sql)) {
        return {std::move(*answer)};
    }
    auto guard = handle.lock_for_statement(session, wait, [sql](const kivdb::Engine& engine) {
        return kivdb::statement_lock_needs(engine, sql);
    });
    if (!guard) return refused_outcome(handle, session, wait, guard.error());
    if (std::shared_ptr<kivdb::Engine> view = kivdb::own_transaction_view(*guard, sql)) {
        { const kivdb::EngineHandle::Guard released = std::move(*guard); }
        return read_on_own_view(handle, session, *view, sql);
    }
    kivdb::Engine& engine = guard->engine();
    const bool before = engine.transaction.in_transaction;
    const std::uint64_t logged_before = kivdb::logged_through(engine);
    StatementOutcome outcome;
    {
        // The engine's own context is shared by every exclusive holder: the scope must end
        // while the lock is still held, before the flush below may hand the lock on.
        const kivdb::AskingSessionScope asking(engine.statement(), session);
        double& sleep = engine.statement().deferred_sleep_seconds;
        sleep = 0.0;
        outcome.result = kivdb::execute_admitted(*guard, sql, opening);
        outcome.ran = true;
        outcome.sleep_seconds = std::exchange(sleep, 0.0);
    }
    outcome.transaction_open = engine.transaction.in_transaction;
    outcome.transaction_lost = outcome.transaction_open && engine.transaction.aborted();
    outcome.opened_transaction = !before && outcome.transaction_open;
    // Only a statement that logged something waits for the disk: its own records then cover
    // every earlier one, as the log is written in order. A statement that logged nothing is
    // acknowledged at once, so commits queued behind one fsync group instead of queueing.
    const std::uint64_t logged_after = kivdb::logged_through(engine);
    if (logged_after > logged_before) outcome.log_lsn = undurable_through(handle, engine);
    if (outcome.log_lsn != 0 && lead == LogLead::Here) {
        (void)kivdb::lead_flush(handle, std::move(*guard));
    }
    return outcome;
}

bool abort_session_transaction(kivdb::EngineHandle& handle, kivdb::SessionId session) {
    kivdb::EngineHandle::Guard guard = handle.lock_for_transaction_end(session);
    kivdb::abort_transaction(guard.engine());
    return guard.engine().transaction.in_transaction;
}

void rollback_session_transaction(kivdb::EngineHandle& handle, kivdb::SessionId session) {
    if (!handle.in_transaction(session)) return;
    // ROLLBACK waits for no one: what the transaction holds goes with it.
    kivdb::EngineHandle::Guard guard = handle.lock_for_transaction_end(session);
    if (!guard.engine().transaction.in_transaction) return;
    (void)kivdb::execute_sql(guard.engine(), "ROLLBACK");
}

void wait_requested_sleep(const StatementOutcome& outcome, const kivdb::SessionRegistry& sessions,
                          kivdb::SessionId session) {
    if (outcome.sleep_seconds <= 0.0) return;
    constexpr std::chrono::milliseconds kSlice{100};
    // A year stands for any longer sleep: the clock's count cannot hold every double.
    constexpr double kLongestSleep = 365.0 * 24 * 3600;
    const std::shared_ptr<kivdb::SessionRegistry::Entry> entry = sessions.entry(session);
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::min(outcome.sleep_seconds, kLongestSleep)));
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        if (entry && entry->control.stop_requested() == kivdb::StopRequest::Terminate) return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kSlice, until - now));
    }
}

std::uint64_t undurable_through(kivdb::EngineHandle& handle, const kivdb::Engine& engine) {
    const std::uint64_t seen = kivdb::logged_through(engine);
    return seen > handle.log_sync().durable_lsn() ? seen : 0;
}

kivdb::Status wait_for_log(kivdb::EngineHandle& handle, std::uint64_t lsn) {
    if (lsn == 0) return kivdb::ok_status();
    // With no write in flight the session writes the records itself: handing them to the
    // flusher and being woken again costs two thread switches per commit.
    if (handle.log_sync().durable_lsn() < lsn) {
        (void)kivdb::flush_pass(handle, kivdb::FlushUrgency::Lead);
    }
    kivdb::Status durable = handle.log_sync().wait_durable(lsn);
    if (durable) return durable;
    return kivdb::Error{kivdb::not_durable_message(durable.error())};
}

kivdb::QueryResult lock_failure(const std::string& error) {
    const std::optional<std::string_view> stopped = kivdb::stop_sqlstate(error);
    return kivdb::QueryResult::error(error,
                                     std::string(stopped.value_or(kivdb::kLockNotAvailable)));
}

}  // namespace qorkiv
