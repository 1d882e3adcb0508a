// Engine-level persistence operations: attachment at start-up, checkpoints and flushes.
#include "persistence/engine_persistence.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "core/text_util.h"
#include "core/time_zone.h"
#include "dml/read_view.h"
#include "dml/row_effects_record.h"
#include "dml/row_effects_statement.h"
#include "persistence/background_checkpoints.h"
#include "persistence/checkpoint_image.h"
#include "persistence/persistence.h"
#include "persistence/relog_registry.h"
#include "persistence/replay_failures.h"
#include "persistence/replayed_inserts.h"
#include "persistence/wal_statement_log.h"
#include "schema/databases.h"
#include "schema/table_constraints.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Builds every keyed table's key structures now, while start-up owns the engine, instead of
// in the first statement that needs them. Structures the replay kept current are left as
// they are.
void build_key_structures(Engine& engine) {
    const TableStore& store = engine.store();
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        if (store.tables[t].live && !table_key_sets(engine, t).empty()) {
            (void)table_keys(engine, t);
        }
    }
}

// A log record's statement, with the zone its session ran in bound while it is prepared or
// applied.
class ReplayedRecord {
  public:
    explicit ReplayedRecord(std::string_view record)
        : zoned_(read_zoned_record(record)), scope_(&zone_) {
        zone_.zone = zoned_.zone;
        zone_.date_style.style.order = zoned_.order;
    }
    std::string_view text() const { return zoned_.text; }

  private:
    ZonedRecord zoned_;
    SessionTimeZone zone_;
    SessionZoneScope scope_;
};

}  // namespace

Result<std::string> attach_persistence(Engine& engine, const std::filesystem::path& data_dir,
                                       bool accept_log_damage) {
    auto opened = open_persistence(data_dir);
    if (!opened) return Error{"Persistence init: " + opened.error()};
    auto persistence = std::make_unique<Persistence>(std::move(*opened));
    persistence->accept_log_damage = accept_log_damage;
    engine.data_directory = data_dir.string();
    // Replay runs before the persistence is attached, so replayed statements are not logged
    // again and start no checkpoint.
    // Replay re-applies acknowledged statements: no time or memory budget may refuse one.
    const SessionSettings limits = engine.settings;
    engine.settings.max_query_time_sec = 0;
    engine.settings.max_statement_memory_mb = 0;
    // Bulk INSERT records are parsed ahead on worker threads and applied by their parsed form;
    // every other record runs through the statement road.
    // The whole log is counted ahead, so that a bulk load's tables are sized once.
    BulkLoadSizing sizing;
    ReplayFailures failures(engine, data_dir, accept_log_damage);
    // A record made in a session zone other than UTC is read again in that zone.
    const RecordReplay replay{
        [](std::string_view record) {
            const ReplayedRecord replayed(record);
            return prepare_replayed_insert(replayed.text());
        },
        [&engine, &sizing, &failures](const RecordPlace& place, std::string_view record,
                                      std::unique_ptr<ReplayPreparation> prepared) {
            if (is_row_effects_record(record)) {
                return failures.apply(place, record,
                                      [&] { return run_row_effects(engine, record); });
            }
            const ReplayedRecord replayed(record);
            sizing.note_applied(prepared.get());
            return failures.apply(place, replayed.text(), [&] {
                std::optional<QueryResult> applied =
                    apply_replayed_insert(engine, prepared.get(), &sizing);
                return applied ? std::move(*applied)
                               : run_nested_statement(engine, replayed.text());
            });
        },
        sizing.survey()};
    const auto add_database = [&engine](std::string name, std::unique_ptr<TableStore> store) {
        engine.other_database_catalogs[name] = {};
        engine.other_databases[std::move(name)] = std::move(store);
    };
    engine.replaying_log = true;
    auto report = recover(*persistence, engine.store(), replay, add_database);
    engine.replaying_log = false;
    // Records of an earlier log version were compiled as they read then; statements from now on
    // compile their texts afresh.
    engine.expr_cache.clear();
    engine.settings.max_query_time_sec = limits.max_query_time_sec;
    engine.settings.max_statement_memory_mb = limits.max_statement_memory_mb;
    if (!report) return Error{"Persistence load: " + report.error()};
    failures.report(*report);
    // A transaction whose closing record was lost to damage in the log never committed.
    if (engine.transaction.in_transaction) (void)run_nested_statement(engine, "ROLLBACK");
    build_key_structures(engine);
    const bool earlier_release = persistence->earlier_release;
    engine.statement_log = std::make_unique<WalStatementLog>(*persistence);
    engine.set_persistence(std::move(persistence));
    // An earlier release logged some statements as texts that draw volatile values (a default's
    // now()), drawn afresh at each replay: the image keeps what this replay drew, so a later
    // record of this release that names those values finds them at every start. Its version
    // also makes earlier releases refuse the directory.
    if (earlier_release) {
        if (auto kept = checkpoint_now(engine); !kept) {
            return Error{"Persistence load: checkpoint of an earlier release's data failed: " +
                         kept.error()};
        }
        *report += ", checkpointed for this release";
    }
    return std::move(*report);
}

std::unique_ptr<Engine> engine_for_recovery(const Engine& live) {
    auto engine = std::make_unique<Engine>(live.initial_admin_verifier());
    engine->settings = live.settings;
    engine->wallet_auto_passphrase = live.wallet_auto_passphrase;
    engine->wallet_default_passphrase = live.wallet_default_passphrase;
    engine->admin.pdb_admin_password = live.admin.pdb_admin_password;
    engine->archive_chain = live.archive_chain;
    return engine;
}

std::optional<std::uint64_t> set_checkpoint_interval(Engine& engine, std::uint64_t records) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return std::nullopt;
    p->wal.checkpoint_interval = records == 0 ? kDefaultCheckpointInterval : records;
    return p->wal.checkpoint_interval;
}

namespace {

// What a checkpoint of the engine holds besides the default database: the other databases and
// the catalog texts to re-log after it.
struct CheckpointSources {
    std::vector<std::string> relog;
    std::vector<NamedStore> others;
};

CheckpointSources checkpoint_sources(Engine& engine) {
    CheckpointSources sources{relog_every_database(engine), {}};
    if (engine.current_database != kDefaultDatabase) {
        sources.others.push_back({engine.current_database, &engine.store()});
    }
    for (const auto& [name, store] : engine.other_databases) {
        if (name != kDefaultDatabase) sources.others.push_back({name, store.get()});
    }
    return sources;
}

// The committed state a checkpoint writes: the engine itself, or, while any transaction is open
// (its changes are in the tables but its records reach the log only at COMMIT, after the
// checkpoint), a read view of the engine without them.
class CommittedState {
  public:
    explicit CommittedState(Engine& engine)
        : view_(engine.any_transaction_open() ? make_read_view(engine) : nullptr),
          engine_(view_ ? *view_ : engine) {}
    Engine& engine() { return engine_; }

  private:
    std::shared_ptr<Engine> view_;
    Engine& engine_;
};

}  // namespace

Status checkpoint_now(Engine& engine) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return ok_status();
    CommittedState committed(engine);
    const CheckpointSources sources = checkpoint_sources(committed.engine());
    return checkpoint_and_rotate(*p, default_database_store(committed.engine()), sources.relog,
                                 sources.others);
}

Status automatic_checkpoint(Engine& engine) {
    Persistence* p = engine.persistence();
    if (p == nullptr || !p->background) return checkpoint_now(engine);
    // One image at a time: the log keeps growing until the one being written is done.
    if (p->background->busy()) return ok_status();
    CommittedState committed(engine);
    const CheckpointSources sources = checkpoint_sources(committed.engine());
    auto image = take_checkpoint_image(*p, default_database_store(committed.engine()),
                                       sources.relog, sources.others, ImageStores::Copy);
    if (!image) return Error{image.error()};
    p->background->offer(std::move(*image));
    return ok_status();
}

std::uint64_t logged_through(const Engine& engine) {
    const Persistence* p = engine.persistence();
    return p == nullptr ? 0 : p->wal.next_lsn - 1;
}

Status flush_log(Engine& engine) {
    Persistence* p = engine.persistence();
    if (p == nullptr) return ok_status();
    return persistence_flush(*p);
}

void checkpoint_when_due(Engine& engine) {
    StatementLog* log = engine.statement_log.get();
    if (log == nullptr || !log->checkpoint_due()) return;
    // A checkpoint inside a running outer statement would write its half-done changes.
    if (!engine.statement().nesting.frames.empty()) return;
    const Status done = log->checkpoint(engine);
    if (!done.ok()) {
        const std::string line =
            "[CHECKPOINT] WARNING: auto-checkpoint failed: " + done.error() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace kivdb
