// The statement entry shared by the doors: one statement under the engine lock.
#include "main/statement_entry.h"

#include "persistence/engine_persistence.h"
#include "persistence/flush_loop.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace qorkiv {

kivdb::QueryResult handle_speed_command(kivdb::EngineHandle& handle, std::string_view sql) {
    auto guard = handle.lock_database();
    if (!guard) return lock_failure(guard.error());
    return kivdb::execute_sql(guard->engine(), sql);
}

StatementOutcome run_session_statement(kivdb::EngineHandle& handle, kivdb::SessionId session,
                                       std::string_view sql, kivdb::TransactionWait wait) {
    auto guard = handle.lock_database(session, wait);
    if (!guard) {
        StatementOutcome refused{lock_failure(guard.error())};
        refused.turn_refused = wait == kivdb::TransactionWait::Refuse &&
                               guard.error() == kivdb::kTransactionBusyMessage;
        return refused;
    }
    kivdb::Engine& engine = guard->engine();
    const bool before = engine.transaction.in_transaction;
    StatementOutcome outcome{kivdb::execute_sql(engine, sql)};
    outcome.transaction_open = engine.transaction.in_transaction;
    outcome.opened_transaction = !before && outcome.transaction_open;
    // Opening a transaction reads nothing, so BEGIN is acknowledged at once: the wait for a
    // commit still being flushed falls to the transaction's first statement and overlaps the
    // round trip of BEGIN.
    const bool only_opened = outcome.opened_transaction && outcome.result.message == "BEGIN";
    if (!only_opened) outcome.log_lsn = undurable_through(handle, engine);
    return outcome;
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
    return kivdb::Error{"WAL write failed: " + durable.error() + " — the change is not durable"};
}

kivdb::QueryResult lock_failure(const std::string& error) {
    return kivdb::QueryResult::error(error, std::string(kivdb::kLockNotAvailable));
}

}  // namespace qorkiv
