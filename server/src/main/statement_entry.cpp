// The statement entry shared by the doors: one statement under the engine lock.
#include "main/statement_entry.h"

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace qorkiv {

kivdb::QueryResult handle_speed_command(kivdb::EngineHandle& handle, std::string_view sql) {
    auto guard = handle.lock_database();
    if (!guard) return kivdb::QueryResult::error(guard.error());
    return kivdb::execute_sql(guard->engine(), sql);
}

StatementOutcome run_session_statement(kivdb::EngineHandle& handle, std::string_view sql) {
    auto guard = handle.lock_database();
    if (!guard) return {kivdb::QueryResult::error(guard.error())};
    kivdb::Engine& engine = guard->engine();
    const bool before = engine.transaction.in_transaction;
    StatementOutcome outcome{kivdb::execute_sql(engine, sql)};
    outcome.transaction_open = engine.transaction.in_transaction;
    outcome.opened_transaction = !before && outcome.transaction_open;
    return outcome;
}

}  // namespace qorkiv
