// Taking and putting back the catalogs of a transaction, and reversing its undo log.
#include "dml/transaction_image.h"

#include "state/engine.h"

namespace kivdb {

namespace {

// Works by table position, so the caller must have checked that the current store is the image's.
// The undo log runs first, while rows and tables added since the image still exist for its
// entries; definitions and row lists are cut afterwards.
void restore_tables(Engine& engine, const TransactionImage& image) {
    TableStore& store = engine.store();
    engine.transaction.undo_log.revert_to(store, engine.key_indexes, image.undo_mark);
    // Tables created since the image go; the definitions (serial counters, live-row counts,
    // dropped slots) are as they were.
    for (std::size_t t = image.tables.size(); t < store.tables.size(); ++t) {
        // With 3 tables in the image and 5 now, positions 3 and 4 are invalidated. This has to
        // precede the assignment that shrinks store.tables.
        engine.key_indexes.invalidate(t);
    }
    store.tables = image.tables;
    store.rows.resize(image.tables.size());
    for (std::size_t t = 0; t < store.rows.size(); ++t) {
        // A list that grew from 10 rows to 12 loses its last two; one shorter than its count is
        // not padded.
        if (store.rows[t].size() > image.row_counts[t]) {
            store.rows[t].resize(image.row_counts[t]);
            engine.key_indexes.invalidate(t);
        }
    }
}

void restore_table_chains(TableChains& chains,
                          const std::unordered_map<std::string, std::size_t>& lengths) {
    for (auto chain = chains.begin(); chain != chains.end();) {
        const auto kept = lengths.find(chain->first);
        if (kept == lengths.end()) {
            chain = chains.erase(chain);
            continue;
        }
        if (chain->second.size() > kept->second) chain->second.resize(kept->second);
        ++chain;
    }
}

}  // namespace

std::shared_ptr<const TransactionImage> take_transaction_image(const Engine& engine) {
    auto image = std::make_shared<TransactionImage>();
    image->whole_engine =
        !engine.transaction.in_transaction || engine.transaction.holds_whole_engine;
    image->database = engine.current_database;
    image->undo_mark = engine.transaction.undo_log.size();
    image->tables = engine.store().tables;
    image->row_counts.reserve(engine.store().rows.size());
    for (const RowList& rows : engine.store().rows) image->row_counts.push_back(rows.size());
    // A table without a row list gets a count of 0, so restore_tables can index row_counts by any
    // table position of the image.
    image->row_counts.resize(image->tables.size());
    image->database_catalogs = take_catalogs(engine, kDatabaseCatalogs);
    image->shared_catalogs = take_catalogs(engine, kSharedCatalogs);
    image->sequences = engine.sequences;
    image->audit_entry_count = engine.audit_entries.size();
    for (const auto& [table, links] : engine.table_chains) {
        image->table_chain_lengths.emplace(table, links.size());
    }
    return image;
}

namespace {

void restore_whole(Engine& engine, const TransactionImage& image) {
    put_catalogs(engine, kSharedCatalogs, image.shared_catalogs);
    // Sequences name no table position either; their counters stay where they are.
    restore_sequence_list(engine.sequences, image.sequences);
    // A rolled-back ledger entry is never logged.
    if (engine.audit_entries.size() > image.audit_entry_count) {
        engine.audit_entries.resize(image.audit_entry_count);
    }
    restore_table_chains(engine.table_chains, image.table_chain_lengths);
    // State that does not depend on table positions goes above this return; anything indexed by
    // table belongs below it.
    if (engine.current_database != image.database) return;
    restore_tables(engine, image);
    put_catalogs(engine, kDatabaseCatalogs, image.database_catalogs);
}

}  // namespace

void restore_transaction_image(Engine& engine, const TransactionImage& image) {
    TransactionState& open = engine.transaction;
    if (image.whole_engine) {
        restore_whole(engine, image);
        return;
    }
    if (open.whole_engine_image) {
        const std::shared_ptr<const TransactionImage> whole = open.whole_engine_image;
        restore_whole(engine, *whole);
    }
    // The whole-engine image's mark may lie past this one. With marks 8 and 5 and a log of 12,
    // restore_whole reverses 12 to 8 and this call 8 to 5.
    open.undo_log.revert_to(engine.store(), engine.key_indexes, image.undo_mark);
    // The former image's mark may now exceed the log's length, so a later rollback needs a fresh
    // one.
    if (open.whole_engine_image) open.whole_engine_image = take_transaction_image(engine);
}

// The first image wins: a later call finds it set and returns, because a newer one would contain
// changes the transaction has already made.
void note_whole_engine(Engine& engine) {
    TransactionState& open = engine.transaction;
    if (!open.in_transaction || !open.holds_whole_engine || open.whole_engine_image) return;
    open.whole_engine_image = take_transaction_image(engine);
}

}  // namespace kivdb
