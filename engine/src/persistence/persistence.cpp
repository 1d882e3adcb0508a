// Recovery at start-up and checkpoint rotation over the log and the checkpoint file.
#include "persistence/persistence.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>

#include "persistence/checkpoint.h"
#include "persistence/checkpoint_image.h"
#include "persistence/durable_file.h"
#include "persistence/utc_time.h"
#include "persistence/wal_segment.h"

namespace kivdb {
namespace {

// Rebuilds the tables at start-up from the checkpoint and the log records after it, and later
// writes newer checkpoints that shorten the log. In recovery the checkpoint's LSN tells replay
// where to begin, replay works on the store just loaded, damage met on the way is refused or set
// aside, and the log's counters are set last. New records must therefore wait until recovery has
// returned. The Wal inside Persistence is the state both halves share.
constexpr std::string_view kDamagedSuffix = ".damaged";

// Keeps a failed lookup apart from a missing file: if both came back as false, a checkpoint that
// cannot be examined would be passed over and recovery would go on from an empty store.
Result<bool> path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) return Error{"examine " + path.string() + ": " + ec.message()};
    return exists;
}

// Keeps the damaged log for inspection and leaves only what was replayed in place, so later
// appends follow records that the next start will replay too.
Status set_aside_damaged_log(Wal& wal, const LogDamage& damage) {
    const auto dir = damage.segment.parent_path();
    const std::string damaged_name = damage.segment.filename().string();
    auto segments = list_segments(dir);
    if (!segments) return Error{segments.error()};
    auto whole = read_whole_file(damage.segment);
    if (!whole) return Error{whole.error()};
    auto kept_copy = damage.segment;
    kept_copy += kDamagedSuffix;
    // The full copy is written before any segment changes, so the bytes cut off further down are
    // still there if a later step fails.
    if (auto copied = write_file_synced(kept_copy, *whole); !copied) return copied;

    // The fresh segment needs a number above every listed one, including those about to be
    // renamed. With segments 3, 4 and 5 and the damage in 4, segment 5 is renamed, 4 is cut and
    // the log goes on in 6.
    std::uint64_t highest = wal.segment_number;
    bool later = false;
    for (const auto& segment : *segments) {
        highest = std::max(highest, segment.number);
        // Relies on the list being in number order: segments before the damaged one were replayed
        // and stay, those after it were not and get the suffix. The damaged one itself keeps its
        // name and is cut below.
        if (segment.name == damaged_name) {
            later = true;
            continue;
        }
        if (!later) continue;
        const auto from = dir / segment.name;
        if (std::rename(from.c_str(),
                        (dir / (segment.name + std::string(kDamagedSuffix))).c_str()) != 0) {
            return io_error("rename", from);
        }
    }
    // The cut comes after the renames. In the other order, a stop between the two would leave a
    // whole-looking segment followed by later ones, and the next start could replay records from
    // beyond the gap.
    const std::string prefix = whole->substr(0, static_cast<std::size_t>(damage.good_end));
    if (auto cut = write_file_synced(damage.segment, prefix); !cut) return cut;
    if (auto synced = sync_directory(dir); !synced) return synced;
    std::lock_guard lock(*wal.file_mutex);
    wal.segment_number = highest + 1;
    // The open handle and its end offset belong to the segment in use before the cut, so they are
    // reset together with the new number, under the file mutex.
    wal.writer = FileHandle();
    wal.writer_end = 0;
    wal_restart_segment_space(wal);
    return ok_status();
}

// Every record run as it is, with no preparation ahead.
RecordReplay each_record(const ReplayStatement& run) {
    // Holds the caller's function by reference, so the result must not outlive it; both uses below
    // pass it straight into the call that consumes it. The status is ok whatever the statement
    // did, so a statement that fails does not stop replay on this path.
    return {{},
            [&run](const RecordPlace&, std::string_view sql, std::unique_ptr<ReplayPreparation>) {
                run(sql);
                return ok_status();
            }};
}

void warn_damage(const LogDamage& damage) {
    std::fprintf(stderr,
                 "[WAL] WARNING: damaged record in %s after LSN %llu (%s) — replay stopped "
                 "there; the damaged log is kept as %s%s and later records were not replayed\n",
                 damage.segment.string().c_str(),
                 static_cast<unsigned long long>(damage.last_good_lsn), damage.error.c_str(),
                 damage.segment.filename().string().c_str(), std::string(kDamagedSuffix).c_str());
}

// Records after the damage were written, so acknowledged data may lie there: the operator
// decides whether to give them up.
std::string damage_refusal(const LogDamage& damage) {
    return "damaged log record in " + damage.segment.string() + " at offset " +
           std::to_string(damage.damaged_at) + " (" + damage.error +
           ") with records after it; nothing was changed. To start anyway without the records "
           "from there on (the damaged part is kept aside as *" +
           std::string(kDamagedSuffix) + " files), set recovery.accept_log_damage = true";
}

}  // namespace

Persistence::~Persistence() {
    // A destructor cannot return a failure, so the message on stderr is the only sign that queued
    // records did not reach the disk.
    if (auto flushed = wal_flush(wal); !flushed) {
        std::fprintf(stderr, "[WAL] CRITICAL: flush failed — data at risk: %s\n",
                     flushed.error().c_str());
    }
}

Result<Persistence> open_persistence(const std::filesystem::path& data_dir) {
    if (auto made = make_private_directories(data_dir); !made) return Error{made.error()};
    auto wal = wal_open(data_dir);
    if (!wal) return Error{wal.error()};
    return Persistence(data_dir, std::move(*wal));
}

Result<ReplayOutcome> replay_wal(const ReplayStatement& run, const std::filesystem::path& data_dir,
                                 std::uint64_t start_lsn, std::optional<std::uint64_t> time_limit) {
    return replay_wal_ahead(each_record(run), data_dir, start_lsn, time_limit);
}

Result<std::string> recover(Persistence& persistence, TableStore& store, const ReplayStatement& run,
                            const AddDatabase& add_database) {
    return recover(persistence, store, each_record(run), add_database);
}

Result<std::string> recover(Persistence& persistence, TableStore& store,
                            const RecordReplay& replay_records, const AddDatabase& add_database) {
    const auto checkpoint = checkpoint_path(persistence.data_dir);
    auto exists = path_exists(checkpoint);
    if (!exists) return Error{exists.error()};
    std::string report;
    std::uint64_t start_lsn = 0;
    if (*exists) {
        auto loaded = load_checkpoint(store, checkpoint);
        if (!loaded) return Error{loaded.error()};
        // The loaded tables already hold everything up to this LSN, so replay runs only records
        // above it: with a checkpoint at LSN 40, record 41 is the first to run.
        start_lsn = loaded->lsn;
        persistence.published_lsn = start_lsn;
        persistence.earlier_release = loaded->version < kCheckpointVersion;
        if (add_database) {
            // Loaded ahead of the log, since the records replayed below may switch to these
            // databases and need them in place.
            auto others = load_database_checkpoints(persistence.data_dir, start_lsn, add_database);
            if (!others) return Error{others.error()};
        }
        // The clamp keeps a timestamp above the signed 64-bit maximum from turning negative in the
        // cast.
        report = "Checkpoint loaded (" +
                 format_unix_timestamp(static_cast<std::int64_t>(std::min<std::uint64_t>(
                     loaded->timestamp, std::numeric_limits<std::int64_t>::max()))) +
                 "), " + std::to_string(store.tables.size()) + " tables";
    } else {
        report = "No checkpoint found";
    }

    auto earlier_log = log_holds_earlier_version(wal_directory(persistence.data_dir));
    if (!earlier_log) return Error{earlier_log.error()};
    // Either source is enough: a log of an earlier version sets the flag even beside a checkpoint
    // of the current one.
    persistence.earlier_release = persistence.earlier_release || *earlier_log;
    auto replay = replay_wal_ahead(replay_records, persistence.data_dir, start_lsn, std::nullopt);
    if (!replay) return Error{replay.error()};
    if (replay->damage) {
        // Returns ahead of set_aside_damaged_log, the step that rewrites and renames segments, so
        // a refusal leaves the log as it was for the operator to decide on.
        if (!persistence.accept_log_damage) return Error{damage_refusal(*replay->damage)};
        warn_damage(*replay->damage);
        if (auto kept = set_aside_damaged_log(persistence.wal, *replay->damage); !kept) {
            return Error{kept.error()};
        }
    }
    if (replay->replayed > 0) {
        report += ", " + std::to_string(replay->replayed) + " WAL records replayed";
    } else if (!*exists) {
        // Reached only with neither a checkpoint nor a replayed record; a checkpoint with nothing
        // to replay ends the report at its table count.
        report += ", starting fresh";
    }
    Wal& wal = persistence.wal;
    // The next LSN is only ever raised. With a checkpoint at 40 and replay reaching 57, new
    // records start at 58 or higher. A number at or below the checkpoint's LSN would be passed
    // over by the next replay, and the statement lost.
    wal.next_lsn = std::max(wal.next_lsn, std::max(start_lsn, replay->highest_lsn) + 1);
    // What was replayed stands in the log since the checkpoint just as it did before the
    // restart: it counts toward the next one, or a server restarted often would never take one
    // and each start would replay more.
    wal.records_since_checkpoint += replay->replayed;
    wal.bytes_since_checkpoint += replay->replayed_bytes;
    return report;
}

Status persistence_flush(Persistence& persistence) { return wal_flush(persistence.wal); }

Status checkpoint_and_rotate(Persistence& persistence, const TableStore& store,
                             std::span<const std::string> relog_texts,
                             std::span<const NamedStore> other_databases) {
    Wal& wal = persistence.wal;
    // A log that cannot be written ends the checkpoint here, before an image is taken or a segment
    // changed.
    if (auto flushed = wal_flush(wal); !flushed) return flushed;
    auto image =
        take_checkpoint_image(persistence, store, relog_texts, other_databases, ImageStores::Refer);
    if (!image) return Error{image.error()};
    // Puts the re-logged catalog texts on disk before the checkpoint is published. The image does
    // not hold those records, so publishing first would risk a crash that leaves a checkpoint
    // without its catalog.
    if (auto flushed = wal_flush(wal); !flushed) return flushed;
    return write_checkpoint_image(persistence, *image);
}

}  // namespace kivdb
