// What a transaction puts back besides its undo log, taken at BEGIN and at each savepoint and
// applied by ROLLBACK and ROLLBACK TO.
//
// Taking one costs a copy of the catalogs (the sequence list among them), never of the rows:
// the rows are put back by the undo log (reversed to the length it had when the image was
// taken). The table definitions are kept whole (they are small) together with each table's
// row count, so a table created after the image goes away and rows appended after it are cut
// off even when no entry of the undo log names them. The key structures are rebuilt on their
// next use.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/table_store.h"
#include "crypto/protection_records.h"
#include "schema/constraint_records.h"
#include "schema/partitions.h"
#include "schema/sequence_catalog.h"
#include "schema/trigger_catalog.h"
#include "schema/view_catalog.h"
#include "state/engine.h"
#include "state/transaction_state.h"

namespace kivdb {

class Engine;

struct TransactionImage {
    std::string database;  // the database the store belongs to
    std::size_t undo_mark = 0;  // length of the undo log
    std::vector<TableDef> tables;  // definitions only
    std::vector<std::size_t> row_counts;  // parallel to tables
    std::vector<SchemaDef> schemas;
    std::vector<IndexDef> index_defs;
    std::vector<ForeignKeyDef> foreign_keys;
    ColumnDefaults column_defaults;
    std::vector<BitmapIndexDef> bitmap_indexes;
    // Which sequences exist and their options; their counters are never put back.
    std::vector<SequenceDef> sequences;
    ViewCatalog views;
    std::vector<TriggerDef> triggers;
    PartitionCatalog partitions;
    std::vector<ColumnShape> vector_tensor_columns;
    // Access control: accounts and grants, policies and switches, feature marks.
    std::vector<UserAccount> users;
    AccessRecords access;
    std::unordered_set<std::string> rls_enabled_tables;
    std::unordered_set<std::string> immutable_tables;
    std::size_t audit_entry_count = 0;  // ledger entries recorded before the image
    // Routines, packages, types and compound triggers (not the running calls).
    PlDefinitions procedural;
    // Column marks of ALTER TABLE that name tables by name.
    DnaColumns dna_columns;
    std::vector<std::string> encrypted_columns;
    std::set<std::pair<std::string, std::string>> unused_columns;
    // Links of each immutable table's insert chain; a chain only grows, so its length says it.
    std::unordered_map<std::string, std::size_t> table_chain_lengths;
    // Editions and the feature DDL records (graphs, spatial indexes, disk groups, shards).
    std::vector<EditionDef> editions;
    FeatureCatalog feature_catalog;
};

std::shared_ptr<const TransactionImage> take_transaction_image(const Engine& engine);

// Reverses the undo log to the image's length and puts the catalogs back. The tables and
// their catalogs are left alone when the current database is another than the image's (the
// transaction changed databases with USE): the positions would not fit this store.
void restore_transaction_image(Engine& engine, const TransactionImage& image);

}  // namespace kivdb
