// Read views: copying the committed catalogs, sharing the rows, reversing the open transaction.
#include "dml/read_view.h"

#include <mutex>
#include <utility>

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

// What the statements that change nothing read; the running statement's state, the log, the
// key structures (rebuilt on the view when first used) and the session objects (cursors,
// prepared statements, modules) are not part of it.
void copy_catalogs(const Engine& from, Engine& to) {
    to.index_defs = from.index_defs;
    to.bitmap_indexes = from.bitmap_indexes;
    to.sequences = from.sequences;
    to.sequences_created = from.sequences_created;
    to.foreign_keys = from.foreign_keys;
    to.column_defaults = from.column_defaults;
    to.users = from.users;
    to.immutable_tables = from.immutable_tables;
    to.rls_enabled_tables = from.rls_enabled_tables;
    to.access = from.access;
    to.views = from.views;
    to.unused_columns = from.unused_columns;
    to.triggers = from.triggers;
    to.partitions = from.partitions;
    to.vector_tensor_columns = from.vector_tensor_columns;
    to.audit_entries = from.audit_entries;
    to.current_database = from.current_database;
    to.current_user = from.current_user;
    to.schemas = from.schemas;
    to.current_schema = from.current_schema;
    to.search_path = from.search_path;
    to.current_container = from.current_container;
    to.listen_port = from.listen_port;
    to.editions = from.editions;
    to.current_edition = from.current_edition;
    to.settings = from.settings;
    to.page_store_sizes = from.page_store_sizes;
    to.tablespaces = from.tablespaces;
    to.cluster_role = from.cluster_role;
    to.replication_mode = from.replication_mode;
    to.wallet_status = from.wallet_status;
    to.encrypted_columns = from.encrypted_columns;
    to.row_cap = from.row_cap;
    to.archive_chain = from.archive_chain;
    to.table_chains = from.table_chains;
    to.dna_columns = from.dna_columns;
    to.plsql.routines = from.plsql.routines;
    to.plsql.packages = from.plsql.packages;
    to.plsql.types = from.plsql.types;
    to.plsql.compound_triggers = from.plsql.compound_triggers;
    to.dictionary = from.dictionary;
    to.activity = from.activity;
    to.tickets = from.tickets;
    to.features = from.features;
    to.admin = from.admin;
}

// With no transaction open the engine's key structures fit the view's rows: the view starts with
// them (shared, see schema/key_index.h). With one open they hold its keys, and the view builds
// its own when first used.
void share_key_structures(const Engine& from, Engine& to) {
    if (from.transaction.in_transaction) return;
    std::lock_guard<std::mutex> keys(from.key_indexes_mutex);
    to.key_indexes = from.key_indexes;
}

// Puts back what the open transaction changed, on the view's own copies: its undo log copied
// (the rows it holds are shared chunks too) and reversed, the catalogs as at BEGIN.
void reverse_open_transaction(const Engine& from, Engine& to) {
    const TransactionState& open = from.transaction;
    if (!open.in_transaction || !open.begin_image) return;
    to.transaction.undo_log = open.undo_log;
    restore_transaction_image(to, *open.begin_image);
    to.transaction = TransactionState{};
}

}  // namespace

std::shared_ptr<Engine> make_read_view(const Engine& engine) {
    std::shared_ptr<Engine> view = make_internal_engine();
    copy_databases(engine, *view);
    copy_catalogs(engine, *view);
    share_key_structures(engine, *view);
    reverse_open_transaction(engine, *view);
    freeze_rows(view->store());
    return view;
}

Result<std::shared_ptr<Engine>> committed_read_view(EngineHandle& handle) {
    if (std::shared_ptr<Engine> view = handle.read_view()) return view;
    auto guard = handle.lock_for_read_view();
    if (!guard) return Error{guard.error()};
    // One reader makes the view while the others wait for it rather than make their own.
    std::lock_guard<std::mutex> making(handle.read_view_maker());
    if (std::shared_ptr<Engine> view = handle.read_view()) return view;
    const Engine& engine = guard->engine();
    if (!engine.module_registry.empty()) return std::shared_ptr<Engine>();
    std::shared_ptr<Engine> view = make_read_view(engine);
    handle.publish_read_view(*guard, view);
    return view;
}

}  // namespace kivdb
