// What the end of a session leaves behind in the shared engine.
#include "pg/pg_session.h"
#include "state/engine.h"
#include "state/engine_handle.h"
#include "statement/execute_sql.h"

namespace qorkiv {

void rollback_session_transaction(kivdb::EngineHandle& engine, kivdb::SessionId session) {
    if (!engine.in_transaction(session)) return;
    // ROLLBACK waits for no one: what the transaction holds goes with it.
    auto guard =
        engine.lock_for_statement(session, kivdb::TransactionWait::Wait,
                                  [](const kivdb::Engine&) { return kivdb::hold_nothing(); });
    if (!guard || !guard->engine().transaction.in_transaction) return;
    (void)kivdb::execute_sql(guard->engine(), "ROLLBACK");
}

}  // namespace qorkiv
