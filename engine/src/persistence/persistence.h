// persistence/ owns: the data directory: statement log, checkpoint, recovery, re-log registry,
//                durable files, CRC-32.
//              uses: core/ and state/; replay runs through state/nested_statement.h.
//              used by: state/ (the attached handle), dml/ (COPY batches) and the statement road.
//
// The persistence layer of one engine: the data directory, its statement log and checkpoint,
// recovery at start-up and checkpoint rotation. Every call runs under the engine lock (or
// before the engine is shared, for recovery).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "core/table_store.h"
#include "persistence/database_checkpoints.h"
#include "persistence/replay_pipeline.h"
#include "persistence/wal.h"

namespace kivdb {

class BackgroundCheckpoints;

struct Persistence {
    Persistence(std::filesystem::path dir, Wal opened_wal)
        : data_dir(std::move(dir)), wal(std::move(opened_wal)) {}
    Persistence(Persistence&&) noexcept = default;
    Persistence& operator=(Persistence&&) noexcept = default;
    // Flushes what is still queued, so closing an engine loses no acknowledged statement.
    ~Persistence();

    std::filesystem::path data_dir;
    Wal wal;
    // Held while checkpoint files are written and published (checkpoint_image.h); never
    // taken before the engine lock, and nothing holding it waits for the engine lock.
    std::unique_ptr<std::mutex> checkpoint_files_mutex = std::make_unique<std::mutex>();
    // The log position of the published checkpoint, under checkpoint_files_mutex.
    std::uint64_t published_lsn = 0;
    // Where automatic checkpoints go to be written without the engine lock; null (they are
    // written at once, under it) until the server starts its checkpoint thread.
    std::shared_ptr<BackgroundCheckpoints> background;
    // Recovery sets damage in the middle of the log aside and starts without the records from
    // there on, instead of refusing to start (the operator's recovery.accept_log_damage).
    bool accept_log_damage = false;
    // Recovery loaded a checkpoint or replayed log records of an earlier release, whose texts
    // may have drawn volatile values afresh: the start checkpoints before it serves anyone.
    bool earlier_release = false;
};

// Runs one logged statement again; its result does not matter to replay.
using ReplayStatement = std::function<void(std::string_view sql)>;

// Creates the data directory (0700) when missing and opens its log.
Result<Persistence> open_persistence(const std::filesystem::path& data_dir);

// A damaged record that stopped replay in the middle of the log.
struct LogDamage {
    std::filesystem::path segment;
    std::uint64_t damaged_at = 0;     // offset of the bad record
    std::uint64_t good_end = 0;       // offset past the last whole record before the damage
    std::uint64_t last_good_lsn = 0;  // 0 when the segment has no whole record
    std::string error;
};

struct ReplayOutcome {
    std::uint64_t replayed = 0;
    std::uint64_t replayed_bytes = 0;  // their encoded size, as the log counts it
    std::uint64_t highest_lsn = 0;  // at least the start LSN
    std::optional<LogDamage> damage;
};

// Runs every record above start_lsn, segment by segment in number order, through `run` (the
// log is read ahead of it on another thread). A torn
// record at the end of the last segment ends the log; any other damaged record stops the
// replay there and is reported in the outcome. An unlistable log directory or an unreadable
// segment is an error; a missing log directory replays nothing.
Result<ReplayOutcome> replay_wal(const ReplayStatement& run, const std::filesystem::path& data_dir,
                                 std::uint64_t start_lsn, std::optional<std::uint64_t> time_limit);

// Loads the checkpoint into the store and replays the log after it, then numbers new records
// above everything recovered. Returns the report: "No checkpoint found, starting fresh",
// "No checkpoint found, {} WAL records replayed", "Checkpoint loaded ({}), {} tables" and that
// with ", {} WAL records replayed". Damage in the middle of the log (a bad record with whole
// records after it, or in a segment that is not the last) fails recovery with an error naming
// the segment and offset, every file left as it is; with accept_log_damage replay stops there
// with a "[WAL]" warning instead, the damaged log is kept beside the segments as "*.damaged"
// files and the log continues in a fresh segment.
// The checkpoint's other databases go to `add_database` before the log is replayed (none are
// loaded without it).
Result<std::string> recover(Persistence& persistence, TableStore& store,
                            const ReplayStatement& run, const AddDatabase& add_database = {});
// The same with the records prepared ahead of their application (replay_pipeline.h).
Result<std::string> recover(Persistence& persistence, TableStore& store,
                            const RecordReplay& replay, const AddDatabase& add_database = {});

// wal_flush of the persistence's log.
Status persistence_flush(Persistence& persistence);

// Writes a checkpoint of the store (the default database) and of the other databases, moves the
// log to a new segment, writes and fsyncs the re-logged catalog texts there, and only then
// publishes the checkpoint and deletes the segments and database files it replaces. On failure
// the previous checkpoint and every segment stay.
Status checkpoint_and_rotate(Persistence& persistence, const TableStore& store,
                             std::span<const std::string> relog_texts,
                             std::span<const NamedStore> other_databases = {});

}  // namespace kivdb
