#include "dml/transaction_image.h"

#include "lib/engine.h"

namespace kivdb {

std::shared_ptr<const TransactionImage> take_transaction_image(const Engine& engine) {
    auto image = std::make_shared<TransactionImage>();
    image->database = engine.current_database;
    image->store = engine.store();
    image->index_defs = engine.index_defs;
    image->foreign_keys = engine.foreign_keys;
    image->column_defaults = engine.column_defaults;
    image->bitmap_indexes = engine.bitmap_indexes;
    image->sequences = engine.sequences;
    return image;
}

void restore_transaction_image(Engine& engine, const TransactionImage& image) {
    // Sequences and bitmap indexes name no table position: they go back whatever the database.
    engine.bitmap_indexes = image.bitmap_indexes;
    restore_sequence_list(engine.sequences, image.sequences);
    if (engine.current_database != image.database) return;
    // Only the tables and rows go back: the statement counters count work that was done.
    engine.store().tables = image.store.tables;
    engine.store().rows = image.store.rows;
    engine.index_defs = image.index_defs;
    engine.foreign_keys = image.foreign_keys;
    engine.column_defaults = image.column_defaults;
    // The restored rows may sit at other positions than the key structures know.
    engine.key_indexes.clear();
}

}  // namespace kivdb
