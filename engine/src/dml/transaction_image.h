// Whole images of the table data a transaction may change, taken at BEGIN and at each
// savepoint and put back by ROLLBACK and ROLLBACK TO.
//
// An image copies the current database's TableStore and the catalogs that describe its
// tables (indexes, foreign keys, column defaults) and the sequence list; the key structures
// are rebuilt from the restored rows on their next use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/table_store.h"
#include "lib/transaction_state.h"
#include "schema/constraint_records.h"
#include "schema/sequence_catalog.h"

namespace kivdb {

class Engine;

struct TransactionImage {
    std::string database;  // the database the store belongs to
    TableStore store;
    std::vector<IndexDef> index_defs;
    std::vector<ForeignKeyDef> foreign_keys;
    ColumnDefaults column_defaults;
    std::vector<BitmapIndexDef> bitmap_indexes;
    // Which sequences exist and their options; their counters are never put back.
    std::vector<SequenceDef> sequences;
};

std::shared_ptr<const TransactionImage> take_transaction_image(const Engine& engine);

// Puts the image back. An image of another database than the current one is not applied
// (the transaction changed databases with USE): its positions would not fit this store.
void restore_transaction_image(Engine& engine, const TransactionImage& image);

}  // namespace kivdb
