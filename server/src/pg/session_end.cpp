// What the end of a session leaves behind in the shared engine.
#include "pg/pg_session.h"
#include "state/engine.h"
#include "state/engine_handle.h"
#include "statement/execute_sql.h"

namespace qorkiv {

void rollback_session_transaction(kivdb::EngineHandle& engine, kivdb::SessionId session) {
    if (engine.transaction_owner() != session) return;
    auto guard = engine.lock_database(session);
    if (!guard || !guard->engine().transaction.in_transaction) return;
    (void)kivdb::execute_sql(guard->engine(), "ROLLBACK");
}

}  // namespace qorkiv
