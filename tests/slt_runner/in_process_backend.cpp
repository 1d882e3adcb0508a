// Runs script SQL on an Engine owned by the runner.
#include "slt_runner/in_process_backend.h"

#include <exception>

namespace kivdb::test {

InProcessBackend::InProcessBackend() : engine_(std::make_unique<Engine>()) {}

SqlOutcome InProcessBackend::execute(std::string_view sql) {
    SqlOutcome outcome;
    // The runner is the session boundary here: an engine exception fails this record, and
    // the script goes on, as a server session would.
    try {
        QueryResult result = execute_sql(*engine_, sql);
        outcome.ok = result.ok;
        if (!result.ok) {
            outcome.error = std::move(result.message);
        } else if (result.has_rows) {
            outcome.rows = std::move(result.rows);
            outcome.column_count = result.columns.size();
        }
    } catch (const std::exception& e) {
        outcome.ok = false;
        outcome.error = std::string("engine threw: ") + e.what();
    }
    return outcome;
}

Status InProcessBackend::restart() {
    engine_.reset();
    engine_ = std::make_unique<Engine>();
    return ok_status();
}

}  // namespace kivdb::test
