// What the end of a session leaves behind in the shared engine.
#include "lib/engine.h"
#include "main/statement_entry.h"
#include "pg/pg_session.h"

namespace qorkiv {

void rollback_session_transaction(kivdb::EngineHandle& engine) {
    (void)handle_speed_command(engine, "ROLLBACK");
}

}  // namespace qorkiv
