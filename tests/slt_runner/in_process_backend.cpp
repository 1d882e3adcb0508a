// Runs script SQL on an Engine owned by the runner.
#include "slt_runner/in_process_backend.h"

#include <stdlib.h>

#include <exception>
#include <system_error>

#include "persistence/engine_persistence.h"
#include "pg/backend_messages.h"
#include "schema/key_index_check.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

InProcessBackend::InProcessBackend() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivdb_slt_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) data_dir_ = pattern;
    // Without a data directory the engine still runs; restart then reports the failure.
    (void)open_engine();
}

InProcessBackend::~InProcessBackend() {
    engine_.reset();
    std::error_code ec;
    if (!data_dir_.empty()) std::filesystem::remove_all(data_dir_, ec);
}

Status InProcessBackend::open_engine() {
    engine_ = std::make_unique<Engine>();
    // The script is one client session, as through psql: its own settings live in its entry.
    session_ = engine_->activity->sessions.register_connection("slt");
    if (data_dir_.empty()) return Error{"no data directory for the in-process engine"};
    auto report = attach_persistence(*engine_, data_dir_);
    if (!report) return Error{report.error()};
    return ok_status();
}

SqlOutcome InProcessBackend::execute(std::string_view sql, bool with_tag) {
    SqlOutcome outcome;
    // The runner is the session boundary here: an engine exception fails this record, and
    // the script goes on, as a server session would.
    try {
        const SessionZoneScope zone(&zone_);
        const AskingSessionScope asking(engine_->statement(), session_);
        QueryResult result = execute_sql(*engine_, sql);
        if (!engine_->transaction.in_transaction) zone_.end_transaction(result.message != "ROLLBACK");
        outcome.ok = result.ok;
        if (!result.ok || result.message == "ROLLBACK") {
            // A refused or rolled-back statement leaves every key structure equal to its table.
            if (std::optional<std::string> differs = key_structure_mismatch(*engine_)) {
                outcome.ok = false;
                outcome.error = "key structures differ from the rows: " + *differs;
                return outcome;
            }
        }
        if (!result.ok) {
            outcome.error = std::move(result.message);
            return outcome;
        }
        if (with_tag) outcome.tag = qorkiv::command_complete_tag(result);
        if (result.has_rows) {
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
    engine_.reset();  // closing flushes the log
    return open_engine();
}

}  // namespace kivdb::test
