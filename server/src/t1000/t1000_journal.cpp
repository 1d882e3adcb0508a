// Applying journal entries, and what counts as meeting another session's change.
#include "t1000/t1000_journal.h"

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "core/table_store.h"
#include "dml/row_effects_statement.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace qorkiv {

namespace {

constexpr std::string_view kNoSuchRow = "cannot apply logged rows: ";
constexpr std::string_view kKeyTaken = "another session's row holds a key of a row added to ";

using Row = std::vector<kivdb::Value>;

// Where the rows an effect changes or removes lie now, found by the keys of the table.
std::set<std::size_t> rows_it_replaces(kivdb::Engine& engine, std::size_t table,
                                       const kivdb::TableEffects& effects) {
    std::set<std::size_t> rows;
    const auto note = [&](const Row& before) {
        for (std::size_t at : kivdb::table_keys(engine, table).holders(before, std::nullopt)) {
            rows.insert(at);
        }
    };
    for (const Row& before : effects.removed) note(before);
    for (const auto& [before, after] : effects.changed) note(before);
    return rows;
}

// The name of a table of `effects` one of whose added or changed rows takes a key (of any
// kind: columns, expressions, partial) that a live row holds, other than a row the effect
// itself changes or removes: another session stored it since the kernel's copy. The kernel
// checked the transaction's own rows against each other.
std::optional<std::string> key_taken(kivdb::Engine& engine, const kivdb::RowEffects& effects) {
    for (const kivdb::TableEffects& table : effects.tables) {
        const std::optional<std::size_t> at = kivdb::find_table_named(engine.store(), table.table);
        if (!at || table.image) continue;
        if (kivdb::table_key_sets(engine, *at).empty()) continue;
        const std::set<std::size_t> replaced = rows_it_replaces(engine, *at, table);
        const auto taken = [&](const Row& row) {
            for (std::size_t holder : kivdb::table_keys(engine, *at).holders(row, std::nullopt)) {
                if (!replaced.contains(holder)) return true;
            }
            return false;
        };
        for (const Row& added : table.added) {
            if (taken(added)) return table.table;
        }
        for (const auto& [before, after] : table.changed) {
            if (taken(after)) return table.table;
        }
    }
    return std::nullopt;
}

// Whether a row's cells at `columns` hold no NULL: only such a key names a parent row.
bool whole_key(const Row& row, const std::vector<std::size_t>& columns) {
    for (const std::size_t column : columns) {
        if (column >= row.size() || row[column].is_null) return false;
    }
    return true;
}

// Whether a live row of `table` names the key `texts` at `columns`.
bool named_by_a_row(const kivdb::Engine& engine, std::size_t table,
                    const std::vector<std::size_t>& columns,
                    const std::vector<std::string>& texts) {
    for (const kivdb::RowSlot& slot : engine.store().rows[table]) {
        if (slot.live && kivdb::row_has_key_texts(slot, columns, texts)) return true;
    }
    return false;
}

// One table's rows of an entry against one foreign key: a stored row names a missing parent,
// or a removed parent key is still named.
bool breaks(kivdb::Engine& engine, std::size_t table, const kivdb::TableEffects& effects,
            const kivdb::ForeignKeyDef& key) {
    const auto stored = [&](const Row& row) {
        if (key.child_table != table || !whole_key(row, key.child_columns)) return false;
        return !kivdb::referenced_key_exists(engine, key.parent_table, key.parent_columns,
                                             kivdb::row_value_texts(row, key.child_columns));
    };
    const auto removed = [&](const Row& row) {
        if (key.parent_table != table || !whole_key(row, key.parent_columns)) return false;
        const std::vector<std::string> texts = kivdb::row_value_texts(row, key.parent_columns);
        return !kivdb::referenced_key_exists(engine, table, key.parent_columns, texts) &&
               named_by_a_row(engine, key.child_table, key.child_columns, texts);
    };
    for (const Row& row : effects.added) {
        if (stored(row)) return true;
    }
    for (const auto& [before, after] : effects.changed) {
        if (stored(after) || removed(before)) return true;
    }
    for (const Row& row : effects.removed) {
        if (removed(row)) return true;
    }
    return false;
}

}  // namespace

bool breaks_reference(kivdb::Engine& engine, const std::vector<JournalEntry>& journal) {
    if (engine.foreign_keys.empty()) return false;
    for (const JournalEntry& entry : journal) {
        for (const kivdb::TableEffects& effects : entry.rows.tables) {
            const std::optional<std::size_t> table =
                kivdb::find_table_named(engine.store(), effects.table);
            if (!table) continue;
            for (const kivdb::ForeignKeyDef& key : engine.foreign_keys) {
                if (breaks(engine, *table, effects, key)) return true;
            }
        }
    }
    return false;
}

bool shares_deferrable_key(kivdb::Engine& engine, const std::vector<JournalEntry>& journal) {
    for (const JournalEntry& entry : journal) {
        for (const kivdb::TableEffects& effects : entry.rows.tables) {
            const std::optional<std::size_t> table =
                kivdb::find_table_named(engine.store(), effects.table);
            if (!table) continue;
            const auto shared = [&](const Row& row) {
                for (const kivdb::IndexDef& key : engine.index_defs) {
                    if (key.table != *table || !key.deferrable) continue;
                    const kivdb::TableKeys keys = kivdb::table_keys(engine, *table);
                    const std::optional<std::size_t> first =
                        keys.find_other(key.columns, row, std::nullopt);
                    if (first && keys.find_other(key.columns, row, first)) return true;
                }
                return false;
            };
            for (const Row& row : effects.added) {
                if (shared(row)) return true;
            }
            for (const auto& [before, after] : effects.changed) {
                if (shared(after)) return true;
            }
        }
    }
    return false;
}

kivdb::QueryResult apply_journal_entry(kivdb::Engine& engine, const JournalEntry& entry) {
    if (std::optional<std::string> table = key_taken(engine, entry.rows)) {
        return kivdb::QueryResult::error(std::string(kKeyTaken) + "\"" + *table + "\"");
    }
    return kivdb::run_row_effects(engine, entry.record);
}

bool met_concurrent_change(const kivdb::QueryResult& applied) {
    return !applied.ok &&
           (applied.message.starts_with(kNoSuchRow) || applied.message.starts_with(kKeyTaken));
}

kivdb::QueryResult serialization_failure() {
    return kivdb::QueryResult::error("could not serialize access due to concurrent update",
                                     "40001");
}

}  // namespace qorkiv
