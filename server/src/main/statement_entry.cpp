// The statement entry shared by the doors: one statement under the engine lock.
#include "main/statement_entry.h"

#include "persistence/engine_persistence.h"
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
    const std::uint64_t logged_before = kivdb::logged_through(engine);
    StatementOutcome outcome{kivdb::execute_sql(engine, sql)};
    outcome.transaction_open = engine.transaction.in_transaction;
    outcome.opened_transaction = !before && outcome.transaction_open;
    const std::uint64_t logged_after = kivdb::logged_through(engine);
    if (logged_after > logged_before) outcome.log_lsn = logged_after;
    return outcome;
}

kivdb::Status wait_for_log(kivdb::EngineHandle& handle, std::uint64_t lsn) {
    if (lsn == 0) return kivdb::ok_status();
    kivdb::Status durable = handle.log_sync().wait_durable(lsn);
    if (durable) return durable;
    return kivdb::Error{"WAL write failed: " + durable.error() + " — the change is not durable"};
}

kivdb::QueryResult lock_failure(const std::string& error) {
    return kivdb::QueryResult::error(error, std::string(kivdb::kLockNotAvailable));
}

}  // namespace qorkiv
