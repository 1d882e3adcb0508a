// Running an admitted statement.
#include "statement/admitted_statement.h"

#include <memory>
#include <string>

#include "dml/dml_handlers.h"
#include "dml/read_view.h"
#include "state/engine.h"
#include "statement/execute_sql.h"
#include "statement/transaction_mode_settings.h"

namespace kivdb {

QueryResult execute_admitted(EngineHandle::Guard& guard, std::string_view sql,
                             std::string_view opening) {
    Engine& engine = guard.engine();
    if (!guard.deadlock().empty()) {
        abort_transaction(engine);
        return QueryResult::error(guard.deadlock(), std::string(kDeadlockDetected));
    }
    if (!opening.empty()) {
        QueryResult opened = execute_sql(engine, opening);
        if (!opened.ok) return opened;
    }
    // An aborted transaction answers its statements itself, whatever they read.
    if (!guard.reads_past_others() || engine.transaction.aborted()) return execute_sql(engine, sql);
    // The read runs on a copy: the transaction it reads for is the engine's.
    note_transaction_query(engine, sql);
    std::shared_ptr<Engine> view = make_read_view(engine, ViewOf::OwnChanges);
    return execute_sql(*view, sql);
}

std::shared_ptr<Engine> own_transaction_view(EngineHandle::Guard& guard, std::string_view sql) {
    if (!guard.reads_at_length() || !guard.deadlock().empty()) return nullptr;
    note_transaction_query(guard.engine(), sql);
    return make_read_view(guard.engine(), ViewOf::OwnChanges);
}

}  // namespace kivdb
