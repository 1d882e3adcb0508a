// Engine-level persistence operations: attachment at start-up, checkpoints and flushes.
#include "persistence/engine_persistence.h"

#include <memory>

#include "persistence/persistence.h"
#include "persistence/relog_registry.h"
#include "persistence/wal_statement_log.h"

namespace kivdb {

Result<std::string> attach_persistence(Engine& engine, const std::filesystem::path& data_dir) {
    auto opened = open_persistence(data_dir);
    if (!opened) return Error{"Persistence init: " + opened.error()};
    auto persistence = std::make_unique<Persistence>(std::move(*opened));
    // Replay runs before the persistence is attached, so replayed statements are not logged
    // again and start no checkpoint.
    auto report = recover(*persistence, engine.store(), [&engine](std::string_view sql) {
        (void)execute_sql(engine, sql);
    });
    if (!report) return Error{"Persistence load: " + report.error()};
    engine.statement_log = std::make_unique<WalStatementLog>(*persistence);
    engine.set_persistence(std::move(persistence));
    return std::move(*report);
}

std::optional<std::uint64_t> set_checkpoint_interval(Engine& engine, std::uint64_t records) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return std::nullopt;
    p->wal.checkpoint_interval = records == 0 ? kDefaultCheckpointInterval : records;
    return p->wal.checkpoint_interval;
}

Status checkpoint_now(Engine& engine) {
    // The tables hold the open transaction's uncommitted changes.
    if (engine.transaction.in_transaction) return Error{"a transaction is open"};
    Persistence* p = engine.persistence();
    if (p == nullptr) return ok_status();
    const std::vector<std::string> relog = relog_schema_objects(engine);
    return checkpoint_and_rotate(*p, engine.store(), relog);
}

Status flush_log(Engine& engine) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return ok_status();
    return persistence_flush(*p);
}

}  // namespace kivdb
