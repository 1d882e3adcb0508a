// The constraints of one table as the write paths see them.
#include "schema/table_constraints.h"

#include <algorithm>

#include "schema/key_hash.h"
#include "schema/derived_keys.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The column sets of the table's plain keys (neither derived nor out of range), DEFERRABLE or
// not as `deferrable` asks.
std::vector<KeyColumns> plain_key_sets(const Engine& engine, std::size_t table, bool deferrable) {
    std::vector<KeyColumns> sets;
    const TableDef& def = engine.store().tables[table];
    for (const IndexDef& index : engine.index_defs) {
        // A partial index's key repeats among rows its predicate leaves out: it is a derived
        // key (schema/derived_keys.h), as an index over expressions is.
        if (index.table != table || !index.is_key() || is_derived_key(index) ||
            index.columns.empty() || index.deferrable != deferrable) {
            continue;
        }
        // Positions are checked against the table's present columns, and one that is out of range
        // leaves out the whole set, since a shortened key would demand uniqueness of fewer
        // columns.
        bool in_range = std::all_of(index.columns.begin(), index.columns.end(),
                                    [&](std::size_t c) { return c < def.columns.size(); });
        if (in_range) sets.push_back(index.columns);
    }
    return sets;
}

}  // namespace

// Gathers keys from two places: single columns marked PRIMARY KEY or UNIQUE, then the index
// definitions that are not DEFERRABLE. The same set may appear twice if a column has both.
std::vector<KeyColumns> key_column_sets(const Engine& engine, std::size_t table) {
    std::vector<KeyColumns> sets;
    const TableDef& def = engine.store().tables[table];
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        ConstraintKind kind = def.columns[c].constraint_kind;
        if (kind == ConstraintKind::PrimaryKey || kind == ConstraintKind::Unique)
            sets.push_back({c});
    }
    for (KeyColumns& set : plain_key_sets(engine, table, false)) sets.push_back(std::move(set));
    return sets;
}

// Adds the DEFERRABLE keys to the others. Their column sets go into `columns` like the rest, and
// also into `shared`, which sets them apart.
KeySets table_key_sets(Engine& engine, std::size_t table) {
    KeySets keys{key_column_sets(engine, table), derived_keys(engine, table), {}};
    for (KeyColumns& set : plain_key_sets(engine, table, true)) {
        // A set already present is skipped, so where a DEFERRABLE and an ordinary key cover the
        // same columns in the same order, it is not listed as shared and the ordinary key's rule
        // holds.
        const bool seen = std::find(keys.columns.begin(), keys.columns.end(), set) !=
                          keys.columns.end();
        if (seen) continue;
        keys.columns.push_back(set);
        // The move must come after the copy on the line before, as it empties `set`.
        keys.shared.push_back(std::move(set));
    }
    return keys;
}

TableKeys table_keys(Engine& engine, std::size_t table) {
    // The key sets are worked out anew from the engine's definitions on each call, then passed to
    // the key indexes with the table's rows.
    return engine.key_indexes.keys(engine.store(), table, table_key_sets(engine, table));
}

// An empty result has two meanings: no key covers `columns`, or no row has these values. A caller
// that must tell them apart has to check the coverage itself.
std::optional<std::size_t> find_row_by_key(Engine& engine, std::size_t table,
                                           const KeyColumns& columns,
                                           const std::vector<Value>& key_values) {
    // Binding the returned object to a const reference keeps it alive until the function ends.
    const TableKeys& keys = table_keys(engine, table);
    if (!keys.covers(columns)) return std::nullopt;
    // `key_values` holds just the key, in the order of `columns`, not a full row. The positions
    // are therefore 0, 1, 2 and so on: for columns {3, 1}, the value for column 3 is at 0 and the
    // one for column 1 at 1.
    KeyColumns positions(key_values.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    return keys.find(columns, key_values, positions);
}

std::vector<std::string> row_value_texts(const std::vector<Value>& values,
                                         const std::vector<std::size_t>& columns) {
    std::vector<std::string> texts;
    texts.reserve(columns.size());
    for (std::size_t c : columns) {
        // A value list shorter than the table reads as NULL in the columns it lacks.
        texts.push_back(c < values.size() ? value_to_text(values[c]) : std::string(kNullCell));
    }
    return texts;
}

std::vector<std::string> row_value_texts(const RowSlot& row,
                                         const std::vector<std::size_t>& columns) {
    std::vector<std::string> texts;
    texts.reserve(columns.size());
    for (std::size_t c : columns) texts.push_back(value_to_text(row.value(c)));
    return texts;
}

// `texts` runs parallel to `columns`, so texts[k] belongs to columns[k] and there must be at least
// as many texts as columns.
bool row_has_key_texts(const RowSlot& row, const std::vector<std::size_t>& columns,
                       const std::vector<std::string>& texts) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // The texts are of a key without NULLs, which a NULL cell never matches.
        const CellView cell = row.view(columns[k]);
        if (cell.is_null || !key_value_equals_text(cell, texts[k])) return false;
    }
    return true;
}

bool referenced_key_exists(Engine& engine, std::size_t table,
                           const std::vector<std::size_t>& columns,
                           const std::vector<std::string>& texts) {
    const TableStore& store = engine.store();
    // A table number out of range or a dropped table holds no keys. This comes first because the
    // code below indexes the tables and rows with it.
    if (table >= store.tables.size() || !store.tables[table].live) return false;
    const TableKeys& keys = table_keys(engine, table);
    // The key index answers when it covers the columns. Otherwise every live row is compared in
    // turn, so the cost grows with the table.
    if (keys.covers(columns)) return keys.find_texts(columns, texts).has_value();
    for (const RowSlot& row : store.rows[table]) {
        if (row.live && row_has_key_texts(row, columns, texts)) return true;
    }
    return false;
}

namespace {

// Shifts positions above `column` down by one; false when the list names `column` itself.
bool shift_positions(std::vector<std::size_t>& positions, std::size_t column) {
    // Removing column 1 turns {0, 2, 3} into {0, 1, 2}. On false the list may be partly shifted
    // already, as {3, 2} becomes {2, 2} when column 2 goes, so the caller must discard it.
    for (std::size_t& p : positions) {
        if (p == column) return false;
        if (p > column) --p;
    }
    return true;
}

}  // namespace

// Call once for each removed column: every position above it moves down by one, so a second call
// would shift the survivors again.
void forget_column(Engine& engine, std::size_t table, std::size_t column) {
    // The predicate also edits: indexes of this table that stay have their positions shifted while
    // the test runs, and those that name the column are erased. Other tables' indexes are not
    // touched.
    std::erase_if(engine.index_defs, [&](IndexDef& index) {
        return index.table == table && !shift_positions(index.columns, column);
    });
    std::erase_if(engine.foreign_keys, [&](ForeignKeyDef& fk) {
        bool keep = true;
        // A table that references itself is both child and parent, so both lists are tested and
        // shifted. The key goes if either one names the column.
        if (fk.child_table == table) keep = shift_positions(fk.child_columns, column) && keep;
        if (fk.parent_table == table) keep = shift_positions(fk.parent_columns, column) && keep;
        return !keep;
    });
    // Map keys cannot be changed in place, so the map is rebuilt. With column 2 removed, the entry
    // for column 1 is kept, the one for 3 moves to 2, and the one for 2 matches neither branch and
    // is dropped.
    ColumnDefaults moved;
    for (auto& [key, text] : engine.column_defaults) {
        if (key.first != table || key.second < column) {
            moved.emplace(key, std::move(text));
        } else if (key.second > column) {
            moved.emplace(std::make_pair(table, key.second - 1), std::move(text));
        }
    }
    engine.column_defaults = std::move(moved);
    // Comes after the definitions have been changed, because keys gathered earlier refer to the
    // old column positions.
    engine.key_indexes.invalidate(table);
}

// Removes whatever refers to the table by number. The other tables keep their numbers, so unlike
// forget_column nothing is shifted.
void forget_table(Engine& engine, std::size_t table) {
    // Foreign keys go from either side, including those of other tables that reference this one.
    std::erase_if(engine.foreign_keys, [&](const ForeignKeyDef& fk) {
        return fk.child_table == table || fk.parent_table == table;
    });
    std::erase_if(engine.index_defs, [&](const IndexDef& index) { return index.table == table; });
    // The map key is a pair of table and column, so this drops the defaults of all the table's
    // columns, identity marks included.
    std::erase_if(engine.column_defaults,
                  [&](const auto& entry) { return entry.first.first == table; });
    forget_table_triggers(engine.triggers, table);
    engine.key_indexes.invalidate(table);
}

}  // namespace kivdb
