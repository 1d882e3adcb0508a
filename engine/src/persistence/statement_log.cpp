// Engine-level log operations over the persistence layer.
#include "persistence/statement_log.h"

#include <cstdio>
#include <memory>

#include "persistence/persistence.h"
#include "persistence/relog_registry.h"

namespace kivdb {
namespace {

// Carries the engine's logging calls to the Persistence it owns, fetched afresh because it may be
// null. Start-up recovers first and attaches last; appends then queue records and count them, and
// a checkpoint falls due once that count reaches the interval, so at an interval of 100 the 100th
// record triggers it.
bool checkpoint_due(const Persistence& p) {
    return p.wal.records_since_checkpoint >= p.wal.checkpoint_interval;
}

}  // namespace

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
    engine.set_persistence(std::move(persistence));
    return std::move(*report);
}

std::optional<std::uint64_t> set_checkpoint_interval(Engine& engine, std::uint64_t records) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return std::nullopt;
    // The running count is left alone, so lowering the interval to 100 after 500 records makes the
    // next checkpoint_if_due act.
    p->wal.checkpoint_interval = records == 0 ? kDefaultCheckpointInterval : records;
    return p->wal.checkpoint_interval;
}

Status log_statement(Engine& engine, std::string_view sql) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return ok_status();
    // Success means queued, not yet on disk; a nearly full queue is flushed first, so an error
    // here may come from writing earlier records.
    auto lsn = wal_append(p->wal, sql);
    if (!lsn) return Error{lsn.error()};
    return ok_status();
}

Status log_transaction(Engine& engine, std::span<const std::string> texts) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return ok_status();
    // Room for the summed size of the texts is reserved before the first is queued; an empty span
    // queues nothing.
    auto lsn = wal_append_all(p->wal, texts);
    if (!lsn) return Error{lsn.error()};
    return ok_status();
}

void checkpoint_if_due(Engine& engine, CheckpointTrigger trigger) {
    Persistence* p = engine.persistence();
    if (p == nullptr || !checkpoint_due(*p)) return;
    auto done = checkpoint_now(engine);
    if (done) return;
    const char* what =
        trigger == CheckpointTrigger::Commit ? "post-COMMIT checkpoint" : "auto-checkpoint";
    std::fprintf(stderr, "[CHECKPOINT] WARNING: %s failed: %s\n", what, done.error().c_str());
}

Status checkpoint_now(Engine& engine) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return ok_status();
    // Gathered before the rotation, which needs these texts to carry catalog records past the old
    // segments.
    const std::vector<std::string> relog = relog_schema_objects(engine);
    return checkpoint_and_rotate(*p, engine.store(), relog);
}

Status flush_log(Engine& engine) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return ok_status();
    return persistence_flush(*p);
}

}  // namespace kivdb
