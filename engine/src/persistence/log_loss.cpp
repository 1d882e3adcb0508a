// Bringing the engine back to the log on disk after a failed log write: the log is cut back to
// what is on disk and an engine rebuilt from it gives up its databases and catalogs.
#include "persistence/log_loss.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "dml/committed_catalogs.h"
#include "persistence/engine_persistence.h"
#include "persistence/persistence.h"
#include "schema/databases.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The rebuilt engine's current database made the live one's, when it still exists.
void follow_current_database(const Engine& live, Engine& rebuilt) {
    if (rebuilt.current_database == live.current_database) return;
    (void)switch_database(rebuilt, live.current_database, live.current_database);
}

void mark_lost(TransactionState& open, const std::string& message) {
    if (!open.in_transaction) return;
    open = TransactionState{};
    open.in_transaction = true;
    open.lost = true;
    open.lost_to_log = message;
}

void adopt_logged_state(Engine& live, Engine& rebuilt, const std::string& message) {
    live.table_store = std::move(rebuilt.table_store);
    live.other_databases = std::move(rebuilt.other_databases);
    live.other_database_catalogs = std::move(rebuilt.other_database_catalogs);
    live.current_database = rebuilt.current_database;
    copy_catalogs(rebuilt, live, kDatabaseCatalogs);
    copy_catalogs(rebuilt, live, kSharedCatalogs);
    live.sequences = std::move(rebuilt.sequences);
    live.sequences_created = rebuilt.sequences_created;
    live.audit_entries = std::move(rebuilt.audit_entries);
    live.table_chains = std::move(rebuilt.table_chains);
    // Derived from the rows that are gone.
    live.key_indexes.clear();
    live.expr_cache.clear();
    // Every open transaction's changes were in the state that is gone.
    mark_lost(live.transaction, message);
    for (auto& [session, open] : live.parked_transactions) mark_lost(open, message);
}

}  // namespace

std::string not_durable_message(std::string_view error) {
    return "WAL write failed: " + std::string(error) + " — the change is not durable";
}

Status return_to_logged_state(Engine& engine, std::string_view error) {
    Persistence* persistence = engine.persistence();
    if (persistence == nullptr) return ok_status();
    if (Status cut = wal_discard_unwritten(persistence->wal); !cut) return cut;
    // No checkpoint may be published while the log is read back.
    std::lock_guard files(*persistence->checkpoint_files_mutex);
    std::unique_ptr<Engine> rebuilt = engine_for_recovery(engine);
    if (auto report = attach_persistence(*rebuilt, persistence->data_dir); !report) {
        return Error{report.error()};
    }
    follow_current_database(engine, *rebuilt);
    adopt_logged_state(engine, *rebuilt, not_durable_message(error));
    return ok_status();
}

}  // namespace kivdb
