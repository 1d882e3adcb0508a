// Key structures of PRIMARY KEY and UNIQUE constraints and their upkeep.
#include "schema/key_index.h"

#include <algorithm>

namespace kivdb {

namespace {

TableKeys::Stamp stamp_of(const TableStore& store, std::size_t table) {
    const TableDef& def = store.tables[table];
    return {store.rows[table].size(), def.live_rows, def.insert_counter, def.columns.size()};
}

bool same_key_sets(const std::map<KeyColumns, std::unordered_map<std::string, std::size_t>>& maps,
                   const std::vector<KeyColumns>& key_sets) {
    std::vector<KeyColumns> wanted = key_sets;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.size() != maps.size()) return false;
    return std::equal(wanted.begin(), wanted.end(), maps.begin(),
                      [](const KeyColumns& a, const auto& entry) { return a == entry.first; });
}

}  // namespace

std::optional<std::string> render_key(const std::vector<Value>& values, const KeyColumns& columns) {
    std::string key;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] >= values.size() || values[columns[i]].is_null) return std::nullopt;
        if (i > 0) key.push_back('\0');
        key += value_to_text(values[columns[i]]);
    }
    return key;
}

std::optional<std::size_t> TableKeys::find(const KeyColumns& columns,
                                           const std::string& key) const {
    auto map = maps_.find(columns);
    if (map == maps_.end()) return std::nullopt;
    auto hit = map->second.find(key);
    if (hit == map->second.end()) return std::nullopt;
    return hit->second;
}

std::optional<TableKeys::Conflict> TableKeys::conflict(
    const std::vector<Value>& values, std::optional<std::size_t> exclude_row) const {
    for (const auto& [columns, map] : maps_) {
        std::optional<std::string> key = render_key(values, columns);
        if (!key) continue;
        auto hit = map.find(*key);
        if (hit != map.end() && hit->second != exclude_row) return Conflict{columns, hit->second};
    }
    return std::nullopt;
}

void TableKeys::add(const std::vector<Value>& values, std::size_t row) {
    for (auto& [columns, map] : maps_) {
        if (std::optional<std::string> key = render_key(values, columns)) map.emplace(*key, row);
    }
}

void TableKeys::remove(const std::vector<Value>& values, std::size_t row) {
    for (auto& [columns, map] : maps_) {
        std::optional<std::string> key = render_key(values, columns);
        if (!key) continue;
        auto hit = map.find(*key);
        if (hit != map.end() && hit->second == row) map.erase(hit);
    }
}

const TableKeys& KeyIndexCatalog::keys(const TableStore& store, std::size_t table,
                                       const std::vector<KeyColumns>& key_sets) {
    TableKeys& keys = tables_[table];
    if (keys.stamp_ == stamp_of(store, table) && same_key_sets(keys.maps_, key_sets)) return keys;
    keys.maps_.clear();
    for (const KeyColumns& columns : key_sets) keys.maps_[columns];
    const RowList& rows = store.rows[table];
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].live) keys.add(rows[row].values, row);
    }
    keys.stamp_ = stamp_of(store, table);
    return keys;
}

TableKeys* KeyIndexCatalog::current(const TableStore& store, std::size_t table,
                                    TableKeys::Stamp before) {
    auto it = tables_.find(table);
    if (it == tables_.end()) return nullptr;
    if (it->second.stamp_ != before) {
        tables_.erase(it);
        return nullptr;
    }
    it->second.stamp_ = stamp_of(store, table);
    return &it->second;
}

void KeyIndexCatalog::row_appended(const TableStore& store, std::size_t table, std::size_t row) {
    TableKeys::Stamp before = stamp_of(store, table);
    before.slots -= 1;
    before.live_rows -= 1;
    before.insert_counter -= 1;
    if (TableKeys* keys = current(store, table, before)) keys->add(store.rows[table][row].values, row);
}

void KeyIndexCatalog::row_killed(const TableStore& store, std::size_t table, std::size_t row,
                                 const std::vector<Value>& old_values) {
    TableKeys::Stamp before = stamp_of(store, table);
    before.live_rows += 1;
    if (TableKeys* keys = current(store, table, before)) keys->remove(old_values, row);
}

void KeyIndexCatalog::row_rewritten(const TableStore& store, std::size_t table, std::size_t row,
                                    const std::vector<Value>& old_values) {
    if (TableKeys* keys = current(store, table, stamp_of(store, table))) {
        keys->remove(old_values, row);
        keys->add(store.rows[table][row].values, row);
    }
}

}  // namespace kivdb
