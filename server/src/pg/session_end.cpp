// What the end of a session leaves behind in the shared engine.
#include "pg/pg_session.h"
#include "state/engine.h"
#include "state/engine_handle.h"
#include "statement/execute_sql.h"

namespace qorkiv {

void rollback_session_transaction(kivdb::EngineHandle& engine, kivdb::SessionId session) {
    if (!engine.in_transaction(session)) return;
    // ROLLBACK waits for no one: what the transaction holds goes with it. A session ended by
    // another still has its stop request set, which must not cut this wait short.
    kivdb::EngineHandle::Guard guard = engine.lock_for_transaction_end(session);
    if (!guard.engine().transaction.in_transaction) return;
    (void)kivdb::execute_sql(guard.engine(), "ROLLBACK");
}

}  // namespace qorkiv
