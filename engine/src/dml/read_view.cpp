// Read views: copying the committed catalogs, sharing the rows, reversing the open transaction.
#include "dml/read_view.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "dml/committed_catalogs.h"
#include "dml/transaction_image.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Every table list of a view is read by many threads at once.
void freeze_rows(TableStore& store) {
    for (RowList& rows : store.rows) rows.freeze();
}

void copy_databases(const Engine& from, Engine& to) {
    *to.table_store = from.store();
    for (const auto& [name, store] : from.other_databases) {
        auto copy = std::make_unique<TableStore>(*store);
        freeze_rows(*copy);
        to.other_databases.emplace(name, std::move(copy));
    }
    to.other_database_catalogs = from.other_database_catalogs;
}

// What the statements that change nothing read besides the rows; the running statement's state,
// the log, the key structures (shared below) and the session objects (cursors, prepared
// statements, modules) are not part of it.
void copy_committed_catalogs(const Engine& from, Engine& to) {
    copy_catalogs(from, to, kDatabaseCatalogs);
    copy_catalogs(from, to, kSharedCatalogs);
    copy_catalogs(from, to, kKeptState);
}

// Puts back what an open transaction changed, on the view's own copies: its undo log copied
// (the rows it holds are shared chunks too) and reversed, the catalogs as at BEGIN.
void reverse_open_transaction(const TransactionState& open, Engine& to) {
    if (!open.in_transaction || !open.begin_image) return;
    to.transaction = open;
    restore_transaction_image(to, *open.begin_image);
    to.transaction = TransactionState{};
}

// Transactions touch rows no other holds; only appends to one table interleave, and reversing
// those kills rows in place whatever the order.
void reverse_open_transactions(const Engine& from, Engine& to, ViewOf of) {
    for (const auto& [session, open] : from.parked_transactions) reverse_open_transaction(open, to);
    if (of == ViewOf::Committed) reverse_open_transaction(from.transaction, to);
}

// How long a reader waits for the lock before it looks again for a published view.
constexpr std::chrono::milliseconds kViewLookout{1};

// The published view, or one made now from the engine under the lock shared with other
// readers and published before that lock goes, so no commit falls between making and
// publishing.
std::shared_ptr<Engine> view_made_under(EngineHandle& handle,
                                        const EngineHandle::ReadGuard& guard) {
    // One reader makes the view while the others wait for it rather than make their own.
    std::lock_guard<std::mutex> making(handle.read_view_maker());
    if (std::shared_ptr<Engine> view = handle.read_view()) return view;
    std::shared_ptr<Engine> view = make_committed_read_view(guard.engine());
    if (view) handle.publish_read_view(guard, view);
    return view;
}

}  // namespace

void share_key_structures(const Engine& from, Engine& to) {
    std::lock_guard<std::mutex> keys(from.key_indexes_mutex);
    to.key_indexes = from.key_indexes;
}

std::shared_ptr<Engine> make_read_view(const Engine& engine, ViewOf of) {
    std::shared_ptr<Engine> view = make_internal_engine(engine);
    copy_databases(engine, *view);
    copy_committed_catalogs(engine, *view);
    // With a transaction open the shared structures hold its keys: reversing it on the view
    // keeps them following the view's rows, so only a table whose keys the transaction moved
    // gets a structure of its own (copied), and one that gained or lost rows builds its own when
    // first used. A transaction that rewrites non-key columns (TPC-B's) leaves all of them shared.
    share_key_structures(engine, *view);
    reverse_open_transactions(engine, *view, of);
    freeze_rows(view->store());
    return view;
}

std::shared_ptr<Engine> make_committed_read_view(const Engine& engine) {
    if (!engine.module_registry.empty()) return nullptr;
    return make_read_view(engine);
}

Result<std::shared_ptr<Engine>> committed_read_view(EngineHandle& handle) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(handle.lock_timeout_seconds());
    while (true) {
        if (std::shared_ptr<Engine> view = handle.read_view()) return view;
        // A statement that may hold the engine long publishes a view before it runs: the lock
        // is waited for in short turns, looking for that view between them.
        auto guard = handle.lock_for_read_view(std::min(deadline, Clock::now() + kViewLookout));
        if (guard) return view_made_under(handle, *guard);
        if (Clock::now() >= deadline) return Error{guard.error()};
    }
}

}  // namespace kivdb
