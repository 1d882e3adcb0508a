// Taking and putting back the catalogs of a transaction, and reversing its undo log.
#include "dml/transaction_image.h"

#include "state/engine.h"

namespace kivdb {

namespace {

void restore_tables(Engine& engine, const TransactionImage& image) {
    TableStore& store = engine.store();
    engine.transaction.undo_log.revert_to(store, engine.key_indexes, image.undo_mark);
    // Tables created since the image go; the definitions (serial counters, live-row counts,
    // dropped slots) are as they were.
    for (std::size_t t = image.tables.size(); t < store.tables.size(); ++t) {
        engine.key_indexes.invalidate(t);
    }
    store.tables = image.tables;
    store.rows.resize(image.tables.size());
    for (std::size_t t = 0; t < store.rows.size(); ++t) {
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
    image->database = engine.current_database;
    image->undo_mark = engine.transaction.undo_log.size();
    image->tables = engine.store().tables;
    image->row_counts.reserve(engine.store().rows.size());
    for (const RowList& rows : engine.store().rows) image->row_counts.push_back(rows.size());
    image->row_counts.resize(image->tables.size());
    image->schemas = engine.schemas;
    image->index_defs = engine.index_defs;
    image->foreign_keys = engine.foreign_keys;
    image->column_defaults = engine.column_defaults;
    image->bitmap_indexes = engine.bitmap_indexes;
    image->sequences = engine.sequences;
    image->views = engine.views;
    image->triggers = engine.triggers;
    image->partitions = engine.partitions;
    image->vector_tensor_columns = engine.vector_tensor_columns;
    image->users = engine.users;
    image->access = engine.access;
    image->rls_enabled_tables = engine.rls_enabled_tables;
    image->immutable_tables = engine.immutable_tables;
    image->audit_entry_count = engine.audit_entries.size();
    image->procedural = {engine.plsql.routines, engine.plsql.packages, engine.plsql.types,
                         engine.plsql.compound_triggers};
    image->dna_columns = engine.dna_columns;
    image->encrypted_columns = engine.encrypted_columns;
    image->unused_columns = engine.unused_columns;
    image->editions = engine.editions;
    image->feature_catalog = engine.features.catalog;
    for (const auto& [table, links] : engine.table_chains) {
        image->table_chain_lengths.emplace(table, links.size());
    }
    return image;
}

void restore_transaction_image(Engine& engine, const TransactionImage& image) {
    // Sequences and bitmap indexes name no table position: they go back whatever the database.
    engine.bitmap_indexes = image.bitmap_indexes;
    restore_sequence_list(engine.sequences, image.sequences);
    // Views belong to no database: they go back whichever database is current.
    engine.views = image.views;
    // Access-control records name tables by name and belong to no database.
    engine.users = image.users;
    engine.access = image.access;
    engine.rls_enabled_tables = image.rls_enabled_tables;
    engine.immutable_tables = image.immutable_tables;
    // Stored procedural code belongs to no database either.
    engine.plsql.routines = image.procedural.routines;
    engine.plsql.packages = image.procedural.packages;
    engine.plsql.types = image.procedural.types;
    engine.plsql.compound_triggers = image.procedural.compound_triggers;
    // Audit entries belong to no database either; a rolled-back entry is never logged.
    if (engine.audit_entries.size() > image.audit_entry_count) {
        engine.audit_entries.resize(image.audit_entry_count);
    }
    // Column marks and chains name tables by name, like the access-control records.
    engine.dna_columns = image.dna_columns;
    engine.encrypted_columns = image.encrypted_columns;
    engine.unused_columns = image.unused_columns;
    restore_table_chains(engine.table_chains, image.table_chain_lengths);
    // Editions and feature records name tables by name and belong to no database either.
    engine.editions = image.editions;
    engine.features.catalog = image.feature_catalog;
    if (engine.current_database != image.database) return;
    restore_tables(engine, image);
    engine.schemas = image.schemas;
    engine.index_defs = image.index_defs;
    engine.foreign_keys = image.foreign_keys;
    engine.column_defaults = image.column_defaults;
    engine.triggers = image.triggers;
    engine.partitions = image.partitions;
    engine.vector_tensor_columns = image.vector_tensor_columns;
}

}  // namespace kivdb
