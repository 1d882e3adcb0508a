// Swapping restored tables into the current store, with the catalog records renumbered.
#include "backup/store_swap.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "state/engine.h"

namespace kivdb {
namespace {

// Old table and column positions to new ones, by name.
class PositionMap {
  public:
    // Holds references to both sides and copies neither, so the old table list and the restored
    // store must outlive the map and keep their tables in place while it is used.
    PositionMap(const std::vector<TableDef>& old_tables, const TableStore& restored)
        : old_tables_(old_tables), restored_(restored) {}

    // Gives nothing for a position out of range, a table that was no longer live, or a name the
    // restored store lacks. If "orders" stood at position 5 and is restored at 2, then 5 maps to
    // 2.
    std::optional<std::size_t> table(std::size_t old_table) const {
        if (old_table >= old_tables_.size() || !old_tables_[old_table].live) return std::nullopt;
        return find_table_index(restored_, old_tables_[old_table].name);
    }

    // Both table positions are used as indexes without a check, so call this only with an old
    // position that table() has mapped and the new position it returned.
    std::optional<std::size_t> column(std::size_t old_table, std::size_t new_table,
                                      std::size_t old_column) const {
        const auto& columns = old_tables_[old_table].columns;
        if (old_column >= columns.size()) return std::nullopt;
        return find_column_index(restored_.tables[new_table], columns[old_column].name);
    }

    // Every column mapped, or nothing.
    std::optional<std::vector<std::size_t>> columns(std::size_t old_table, std::size_t new_table,
                                                    const std::vector<std::size_t>& old) const {
        std::vector<std::size_t> mapped;
        for (std::size_t c : old) {
            auto to = column(old_table, new_table, c);
            // One missing column discards the columns mapped so far, since a key over fewer
            // columns would mean something different. An empty list maps to an empty list, not to
            // nothing.
            if (!to) return std::nullopt;
            mapped.push_back(*to);
        }
        return mapped;
    }

  private:
    const std::vector<TableDef>& old_tables_;
    const TableStore& restored_;
};

// Copies each definition and overwrites only its positions. An index on table 3, columns 0 and 2,
// becomes table 1, columns 0 and 1 if the same names now stand there.
std::vector<IndexDef> carry_indexes(const std::vector<IndexDef>& old, const PositionMap& map) {
    std::vector<IndexDef> kept;
    for (const IndexDef& index : old) {
        const auto table = map.table(index.table);
        if (!table) continue;
        auto columns = map.columns(index.table, *table, index.columns);
        if (!columns) continue;
        IndexDef moved = index;
        moved.table = *table;
        moved.columns = std::move(*columns);
        kept.push_back(std::move(moved));
    }
    return kept;
}

// A key is kept only if both tables and all columns on both sides are found. A table that refers
// to itself works too, as both ends map to the same new position.
std::vector<ForeignKeyDef> carry_foreign_keys(const std::vector<ForeignKeyDef>& old,
                                              const PositionMap& map) {
    std::vector<ForeignKeyDef> kept;
    for (const ForeignKeyDef& fk : old) {
        const auto child = map.table(fk.child_table);
        const auto parent = map.table(fk.parent_table);
        if (!child || !parent) continue;
        auto child_columns = map.columns(fk.child_table, *child, fk.child_columns);
        auto parent_columns = map.columns(fk.parent_table, *parent, fk.parent_columns);
        if (!child_columns || !parent_columns) continue;
        ForeignKeyDef moved = fk;
        moved.child_table = *child;
        moved.parent_table = *parent;
        moved.child_columns = std::move(*child_columns);
        moved.parent_columns = std::move(*parent_columns);
        kept.push_back(std::move(moved));
    }
    return kept;
}

// Keys are pairs of table and column position, so defaults are carried one column at a time:
// losing one column drops its default and leaves the others of that table.
ColumnDefaults carry_defaults(const ColumnDefaults& old, const PositionMap& map) {
    ColumnDefaults kept;
    for (const auto& [at, text] : old) {
        const auto table = map.table(at.first);
        if (!table) continue;
        if (const auto column = map.column(at.first, *table, at.second)) {
            kept.emplace(std::make_pair(*table, *column), text);
        }
    }
    return kept;
}

// Only the table position is renumbered; the rest of the trigger definition is copied as it was.
std::vector<TriggerDef> carry_triggers(const std::vector<TriggerDef>& old, const PositionMap& map) {
    std::vector<TriggerDef> kept;
    for (const TriggerDef& trigger : old) {
        if (const auto table = map.table(trigger.table)) {
            TriggerDef moved = trigger;
            moved.table = *table;
            kept.push_back(std::move(moved));
        }
    }
    return kept;
}

// Whatever was derived from the old rows is rebuilt from the new ones on next use.
void forget_derived_state(Engine& engine) {
    engine.key_indexes.clear();
    engine.expr_cache.clear();
}

}  // namespace

ReplacedCatalog swap_in_tables(Engine& engine, std::vector<TableDef> tables,
                               std::vector<RowList> rows) {
    TableStore& store = engine.store();
    // Braced initialisers run left to right and must follow the member order of ReplacedCatalog.
    // The exchanges install the new tables and rows while taking out the old ones; the moved-from
    // catalog lists are assigned afresh below.
    ReplacedCatalog old{std::exchange(store.tables, std::move(tables)),
                        std::exchange(store.rows, std::move(rows)),
                        std::move(engine.index_defs),
                        std::move(engine.foreign_keys),
                        std::move(engine.column_defaults),
                        std::move(engine.triggers)};
    // Built after the exchange because it needs both sides in place: the old names now live in the
    // returned record, the new ones in the store.
    const PositionMap map(old.tables, store);
    engine.index_defs = carry_indexes(old.index_defs, map);
    engine.foreign_keys = carry_foreign_keys(old.foreign_keys, map);
    engine.column_defaults = carry_defaults(old.column_defaults, map);
    engine.triggers = carry_triggers(old.triggers, map);
    // Key structures and cached expressions still reflect the replaced tables, so they are cleared
    // before control returns to the caller.
    forget_derived_state(engine);
    return old;
}

// Needs no renumbering, because the saved records still hold the positions of the tables saved
// with them. The record is taken by value and emptied into the engine, and the tables being
// replaced here are discarded.
void swap_back(Engine& engine, ReplacedCatalog replaced) {
    TableStore& store = engine.store();
    store.tables = std::move(replaced.tables);
    store.rows = std::move(replaced.rows);
    engine.index_defs = std::move(replaced.index_defs);
    engine.foreign_keys = std::move(replaced.foreign_keys);
    engine.column_defaults = std::move(replaced.column_defaults);
    engine.triggers = std::move(replaced.triggers);
    forget_derived_state(engine);
}

}  // namespace kivdb
