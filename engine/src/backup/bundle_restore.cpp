// Recovering a backup bundle aside and putting its state in place of the engine's.
#include "backup/bundle_restore.h"

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/bundle_format.h"
#include "dml/committed_catalogs.h"
#include "persistence/checkpoint.h"
#include "persistence/database_checkpoints.h"
#include "persistence/durable_file.h"
#include "persistence/engine_persistence.h"
#include "persistence/persistence.h"
#include "persistence/wal_segment.h"
#include "persistence/wal_segment_end.h"
#include "state/engine.h"

namespace kivdb {

namespace {

constexpr std::string_view kDamaged = "RESTORE: backup bundle is damaged: ";
constexpr std::string_view kCannotLoad = "RESTORE: cannot load backup bundle: ";

Error damaged(std::string_view why) { return Error{std::string(kDamaged) + std::string(why)}; }
Error cannot_load(std::string_view why) {
    return Error{std::string(kCannotLoad) + std::string(why)};
}

// A private folder (0700) of its own under the system's temporary directory, removed with
// everything in it when it goes out of scope. The bundle is laid out there as a data directory,
// so that start-up's own recovery reads it; the server's data directory is never written.
class ScratchDirectory {
  public:
    ScratchDirectory() = default;
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }

    Status create() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string name = (base / "kivdb-restore-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) return io_error("create", name);
        path_ = name;
        return ok_status();
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The LSN the bundle's checkpoint covers, its checksum and contents checked; nothing when the
// bundle holds no checkpoint.
Result<std::optional<std::uint64_t>> checked_checkpoint(const BackupBundle& bundle) {
    if (bundle.checkpoint.empty()) return std::optional<std::uint64_t>();
    TableStore scratch;
    auto info = decode_checkpoint(bundle.checkpoint, scratch);
    if (!info) return damaged("checkpoint: " + info.error());
    return std::optional<std::uint64_t>(info->lsn);
}

struct PlacedFile {
    std::filesystem::path path;
    const BundleFile* file = nullptr;
    bool segment = false;
};

// Where each file of the bundle goes in a data directory at `root`: a log segment into the log
// folder, another database's checkpoint of the bundle's checkpoint into its folder. A file of
// any other name (a damaged one included) would be left out by recovery, so it is refused.
Result<std::vector<PlacedFile>> place_files(const BackupBundle& bundle,
                                            std::optional<std::uint64_t> checkpoint_lsn,
                                            const std::filesystem::path& root) {
    std::vector<PlacedFile> placed;
    for (const BundleFile& file : bundle.files) {
        if (is_own_segment_name(file.name)) {
            placed.push_back({wal_directory(root) / file.name, &file, true});
        } else if (checkpoint_lsn && database_checkpoint_of(file.name, *checkpoint_lsn)) {
            placed.push_back({database_checkpoints_directory(root) / file.name, &file, false});
        } else {
            return damaged("unexpected file " + file.name);
        }
    }
    return placed;
}

// A segment holds its header and whole records only: the bundle was written complete.
Status check_segment(const PlacedFile& placed) {
    const std::string& bytes = placed.file->bytes;
    if (!bytes.empty() && !starts_with_known_header(bytes)) {
        return damaged(placed.file->name + ": bad segment header");
    }
    auto end = find_segment_end(placed.path);
    if (!end) return cannot_load(end.error());
    if (end->stop != WalStop::EndOfSegment) {
        return damaged(placed.file->name + ": " +
                       (end->error.empty() ? "the segment ends inside a record" : end->error));
    }
    return ok_status();
}

Status lay_out(const BackupBundle& bundle, const std::vector<PlacedFile>& files,
               const std::filesystem::path& root) {
    for (const auto& dir : {wal_directory(root), database_checkpoints_directory(root)}) {
        if (auto made = make_private_directories(dir); !made) return cannot_load(made.error());
    }
    if (!bundle.checkpoint.empty()) {
        if (auto written = write_file_synced(checkpoint_path(root), bundle.checkpoint); !written) {
            return cannot_load(written.error());
        }
    }
    for (const PlacedFile& placed : files) {
        if (auto written = write_file_synced(placed.path, placed.file->bytes); !written) {
            return cannot_load(written.error());
        }
        if (placed.segment) {
            if (auto checked = check_segment(placed); !checked) return checked;
        }
    }
    return ok_status();
}

// Recovers the data directory at `root` in an engine of its own, which keeps no tie to it.
Result<std::unique_ptr<Engine>> recover_aside(const Engine& live,
                                              const std::filesystem::path& root) {
    auto engine = engine_for_recovery(live);
    if (auto recovered = attach_persistence(*engine, root); !recovered) {
        return cannot_load(recovered.error());
    }
    engine->statement_log.reset();
    engine->set_persistence(nullptr);
    engine->data_directory = live.data_directory;
    // The instance's own state is the live engine's on both sides of the exchange.
    engine->activity = live.activity;
    engine->listen_port = live.listen_port;
    engine->current_user = live.current_user;
    return engine;
}

// Exchanges everything a checkpoint and its re-logged records hold, with what is derived
// from it; doing it twice puts everything back.
void exchange_database_state(Engine& a, Engine& b) {
    std::swap(a.table_store, b.table_store);
    // The statement counters are the instance's: they stay with the engine that counted them.
    TableStore& store_a = a.store();
    TableStore& store_b = b.store();
    std::swap(store_a.statement_count, store_b.statement_count);
    std::swap(store_a.insert_count, store_b.insert_count);
    std::swap(store_a.update_count, store_b.update_count);
    std::swap(store_a.delete_count, store_b.delete_count);
    std::swap(a.other_databases, b.other_databases);
    std::swap(a.other_database_catalogs, b.other_database_catalogs);
    swap_catalogs(a, b, kDatabaseCatalogs);
    swap_catalogs(a, b, kSharedCatalogs);
    swap_catalogs(a, b, kKeptState);
    // The feature records come whole with the kept state, their catalog included, which the
    // shared catalogs had exchanged already: exchange it once more so it travels with them.
    std::swap(a.features.catalog, b.features.catalog);
    std::swap(a.key_indexes, b.key_indexes);
    a.expr_cache.clear();
    b.expr_cache.clear();
}

RestoredCounts count_rows(const TableStore& store) {
    RestoredCounts counts;
    for (const TableDef& table : store.tables) {
        if (!table.live) continue;
        ++counts.tables;
        counts.rows += table.live_rows;
    }
    return counts;
}

}  // namespace

Result<RestoredCounts> restore_backup_bundle(Engine& engine, std::string_view bytes) {
    auto bundle = decode_backup_bundle(bytes);
    if (!bundle) return Error{bundle.error()};
    auto checkpoint_lsn = checked_checkpoint(*bundle);
    if (!checkpoint_lsn) return Error{checkpoint_lsn.error()};
    ScratchDirectory scratch;
    if (auto made = scratch.create(); !made) return cannot_load(made.error());
    auto files = place_files(*bundle, *checkpoint_lsn, scratch.path());
    if (!files) return Error{files.error()};
    if (auto laid = lay_out(*bundle, *files, scratch.path()); !laid) return Error{laid.error()};
    auto recovered = recover_aside(engine, scratch.path());
    if (!recovered) return Error{recovered.error()};
    exchange_database_state(engine, **recovered);
    if (auto saved = checkpoint_now(engine); !saved) {
        exchange_database_state(engine, **recovered);
        return Error{"RESTORE DATABASE: checkpoint failed, database unchanged: " + saved.error()};
    }
    return count_rows(engine.store());
}

}  // namespace kivdb
