// What a transaction puts back besides its undo log, taken at BEGIN and at each savepoint and
// applied by ROLLBACK and ROLLBACK TO.
//
// Taking one costs a copy of the catalogs that ROLLBACK puts back (dml/committed_catalogs.h) (the
// sequence list among them), never of the rows: the rows are put back by the undo log (reversed to
// the length it had when the image was taken). The table definitions are kept whole (they are
// small) together with each table's row count, so a table created after the image goes away and
// rows appended after it are cut off even when no entry of the undo log names them. The key
// structures are rebuilt on their next use.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/table_store.h"
#include "dml/committed_catalogs.h"
#include "schema/sequence_catalog.h"
#include "state/engine.h"

namespace kivdb {

class Engine;

struct TransactionImage {
    // Taken while no other transaction could change the engine (outside a transaction, or
    // while the transaction holds the whole engine): only such an image may be put back whole.
    bool whole_engine = true;
    std::string database;                 // the database the store belongs to
    std::size_t undo_mark = 0;            // length of the undo log
    std::vector<TableDef> tables;         // definitions only
    std::vector<std::size_t> row_counts;  // parallel to tables
    CatalogValues<decltype(kDatabaseCatalogs)> database_catalogs;
    CatalogValues<decltype(kSharedCatalogs)> shared_catalogs;
    // Which sequences exist and their options; their counters are never put back.
    std::vector<SequenceDef> sequences;
    std::size_t audit_entry_count = 0;  // ledger entries recorded before the image
    // Links of each immutable table's insert chain; a chain only grows, so its length says it.
    std::unordered_map<std::string, std::size_t> table_chain_lengths;
};

std::shared_ptr<const TransactionImage> take_transaction_image(const Engine& engine);

// Reverses the undo log to the image's length and puts the catalogs back. The tables and
// their catalogs are left alone when the current database is another than the image's (the
// transaction changed databases with USE): the positions would not fit this store. An image
// taken while other transactions could write puts back the transaction's rows only: the
// catalogs are put back as they stood when it took the whole engine, if it did.
void restore_transaction_image(Engine& engine, const TransactionImage& image);

// Takes the image of the moment the running transaction came to hold the whole engine, before
// its first statement there changes anything.
void note_whole_engine(Engine& engine);

}  // namespace kivdb
