// The T1000 pool: start-up lines and copies of the master.
#include "t1000/t1000_pool.h"

#include <string>

#include "dml/read_view.h"
#include "main/log.h"
#include "speed/speed_worker.h"

namespace qorkiv {

namespace {

struct StoreCount {
    std::size_t tables = 0;
    std::size_t rows = 0;
};

StoreCount count_live(const kivdb::TableStore& store) {
    StoreCount count;
    for (const kivdb::TableDef& table : store.tables) {
        if (!table.live) continue;
        ++count.tables;
        count.rows += table.live_rows;
    }
    return count;
}

// A read copy with what the master's writes run with as well, so that a write runs on the
// kernel as it would on the master: its foreign keys are checked, its triggers fire and the
// routines they and the statement call run there, inside the kernel's transaction. With the
// sequences, a kernel's statement that draws from one runs, so that the route sees the draw and
// moves the transaction to the master. It shares the master's instance record, as a read view
// does: its statements find their session there, and with it the session's stop request and
// statement_timeout.
std::unique_ptr<kivdb::Engine> kernel_copy(const kivdb::Engine& from) {
    std::unique_ptr<kivdb::Engine> copy = copy_for_reads(from);
    copy->sequences = from.sequences;
    copy->foreign_keys = from.foreign_keys;
    copy->triggers = from.triggers;
    copy->immutable_tables = from.immutable_tables;
    copy->plsql.routines = from.plsql.routines;
    copy->plsql.packages = from.plsql.packages;
    copy->plsql.types = from.plsql.types;
    copy->plsql.compound_triggers = from.plsql.compound_triggers;
    copy->activity = from.activity;
    return copy;
}

}  // namespace

kivdb::Result<std::shared_ptr<T1000Pool>> T1000Pool::start(
    std::shared_ptr<kivdb::EngineHandle> master) {
    log_out("[CONCURRENCY] Engine: T1000 Evaporating Kernel (zero contention)");
    log_out(
        "[CONCURRENCY] Mode: per-connection kernel — solidify on connect, evaporate on "
        "disconnect");
    StoreCount count;
    {
        auto guard = master->lock_database();
        if (!guard)
            return kivdb::Error{"T1000: master lock for initial snapshot: " + guard.error()};
        count = count_live(guard->engine().store());
    }
    log_err("[T1000] Pool initialized — snapshot: " + std::to_string(count.tables) + " tables, " +
            std::to_string(count.rows) + " rows");
    return std::shared_ptr<T1000Pool>(new T1000Pool(std::move(master)));
}

kivdb::Result<std::unique_ptr<kivdb::Engine>> T1000Pool::copy_master(kivdb::SessionId session) {
    // The session's own master transaction (its locking reads) is copied as it stands.
    if (!master_->in_transaction(session)) {
        if (std::shared_ptr<kivdb::Engine> view = master_->read_view()) return kernel_copy(*view);
        // With no transaction open the master holds the committed state: copied under the lock
        // shared with readers, it spares making a view that only this kernel would read (every
        // commit of a kernel's journal would otherwise cost two copies of every table's list).
        if (auto shared = master_->read_lock_database()) return kernel_copy(shared->engine());
        kivdb::Result<std::shared_ptr<kivdb::Engine>> view = kivdb::committed_read_view(*master_);
        if (!view) return kivdb::Error{view.error()};
        if (*view) return kernel_copy(**view);
    }
    // Modules answer statements of their own and keep no view: the master itself is copied.
    if (auto shared = master_->read_lock_database()) return kernel_copy(shared->engine());
    auto guard = master_->lock_database(session);
    if (!guard) return kivdb::Error{guard.error()};
    return kernel_copy(guard->engine());
}

}  // namespace qorkiv
