// The T1000 concurrency engine's shared pool: the master engine every kernel is copied from,
// the snapshot version and the kernel counters.
//
// A kernel is a private copy of the master's tables, rows, views, catalogs (what
// copy_for_reads takes) and sequences, made from the master's committed state: the published
// read view, the master itself under the lock shared with readers while no transaction is open,
// or else a read view made for it. It never holds another session's uncommitted changes and never
// waits for a transaction. The copy shares the rows and key structures with the master chunk by
// chunk, so it costs a pointer per 64 rows and the catalogs, and a kernel's writes copy only what
// they touch. The snapshot version counts the re-snapshots: schema statements, COPY and the end of
// a session that wrote.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/result.h"
#include "state/engine.h"
#include "state/engine_handle.h"

namespace qorkiv {

class T1000Pool {
  public:
    // Prints the two "[CONCURRENCY]" start-up lines, counts the master's live tables and rows
    // under its lock and prints "[T1000] Pool initialized — snapshot: {} tables, {} rows". A
    // lock that cannot be taken gives "T1000: master lock for initial snapshot: {}".
    static kivdb::Result<std::shared_ptr<T1000Pool>> start(
        std::shared_ptr<kivdb::EngineHandle> master);

    kivdb::EngineHandle& master() { return *master_; }

    // A private copy of the master's last committed state for session `session`, taken from
    // its read view whoever holds a transaction open (the lock's error when the view cannot be
    // made within the lock timeout). The master itself is copied under its lock when the
    // session owns the open transaction (its locking reads) or modules, which keep no view,
    // are registered (then after another session's open transaction has ended).
    kivdb::Result<std::unique_ptr<kivdb::Engine>> copy_master(kivdb::SessionId session);

    // A new snapshot version: kernels built from now on say so.
    void resnapshot() { snapshot_version_.fetch_add(1); }
    std::uint64_t snapshot_version() const { return snapshot_version_.load(); }

    // A kernel's id; counts it active.
    std::uint64_t solidify() {
        active_kernels_.fetch_add(1);
        return next_kernel_id_.fetch_add(1);
    }
    void evaporate() {
        active_kernels_.fetch_sub(1);
        kernels_evaporated_.fetch_add(1);
    }

  private:
    explicit T1000Pool(std::shared_ptr<kivdb::EngineHandle> master) : master_(std::move(master)) {}

    std::shared_ptr<kivdb::EngineHandle> master_;
    std::atomic<std::uint64_t> snapshot_version_{1};
    std::atomic<std::uint64_t> next_kernel_id_{0};
    std::atomic<std::uint64_t> kernels_evaporated_{0};
    std::atomic<std::uint64_t> active_kernels_{0};
};

}  // namespace qorkiv
