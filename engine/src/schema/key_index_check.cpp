// Comparing key structures and table rows.
#include "schema/key_index_check.h"

#include <unordered_map>

#include "schema/key_index.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Two live rows of the table holding one whole key over `columns`, named with that key.
std::optional<std::string> shared_key(const RowList& rows, const KeyColumns& columns) {
    std::unordered_map<std::string, std::size_t> holders;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (!rows[row].live) continue;
        const std::optional<std::string> key = render_key(rows[row].copy_values(), columns);
        if (!key) continue;
        const auto [held, first] = holders.emplace(*key, row);
        if (!first) {
            return "live rows " + std::to_string(held->second) + " and " + std::to_string(row) +
                   " share a key";
        }
    }
    return std::nullopt;
}

// A live row whose whole key over `columns` the structures do not lead to.
std::optional<std::string> unfound_row(const TableKeys& keys, const RowList& rows,
                                       const KeyColumns& columns) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (!rows[row].live) continue;
        const std::vector<Value> values = rows[row].copy_values();
        if (!render_key(values, columns)) continue;
        if (keys.find(columns, values) != row) {
            return "its key structure does not find live row " + std::to_string(row);
        }
    }
    return std::nullopt;
}

// `probe` is a copy of the engine's catalog: a stale structure is rebuilt there, never in the
// engine, whose next statement must meet its structures as the last one left them.
std::optional<std::string> table_mismatch(const Engine& engine, KeyIndexCatalog& probe,
                                          std::size_t table) {
    const std::vector<KeyColumns> key_sets = key_column_sets(engine, table);
    if (key_sets.empty()) return std::nullopt;
    const RowList& rows = engine.store().rows[table];
    for (const KeyColumns& columns : key_sets) {
        if (std::optional<std::string> found = shared_key(rows, columns)) return found;
    }
    const TableKeys keys = probe.keys_over_columns(engine.store(), table, key_sets);
    for (const KeyColumns& columns : key_sets) {
        if (std::optional<std::string> found = unfound_row(keys, rows, columns)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> key_structure_mismatch(const Engine& engine) {
    const TableStore& store = engine.store();
    KeyIndexCatalog probe = engine.key_indexes;
    for (std::size_t table = 0; table < store.tables.size() && table < store.rows.size();
         ++table) {
        if (!store.tables[table].live) continue;
        if (std::optional<std::string> found = table_mismatch(engine, probe, table)) {
            return "table \"" + store.tables[table].name + "\": " + *found;
        }
    }
    return std::nullopt;
}

}  // namespace kivdb
