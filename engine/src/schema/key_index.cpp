// Key structures of PRIMARY KEY and UNIQUE constraints and their upkeep.
#include "schema/key_index.h"

#include <algorithm>

#include "schema/key_hash.h"

namespace kivdb {

namespace {

TableKeys::Stamp stamp_of(const TableStore& store, std::size_t table) {
    const TableDef& def = store.tables[table];
    return {store.rows[table].size(), def.live_rows, def.insert_counter, def.columns.size()};
}

bool same_key_sets(const std::map<KeyColumns, KeySlots>& maps,
                   const std::vector<KeyColumns>& key_sets) {
    std::vector<KeyColumns> wanted = key_sets;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.size() != maps.size()) return false;
    return std::equal(wanted.begin(), wanted.end(), maps.begin(),
                      [](const KeyColumns& a, const auto& entry) { return a == entry.first; });
}

// Hash of the key at `values[at[i]]`; nothing when a key value is NULL or missing.
std::optional<std::uint64_t> key_hash(std::span<const Value> values,
                                      std::span<const std::size_t> at) {
    std::uint64_t hash = kKeyHashSeed;
    for (std::size_t p : at) {
        if (p >= values.size() || values[p].is_null) return std::nullopt;
        hash = combine_key_hash(hash, key_value_hash(values[p]));
    }
    return hash;
}

// Whether a stored row holds a key, each key column's value matching `same(i, value)`.
template <class Same>
bool row_holds(const RowList& rows, std::size_t row, const KeyColumns& columns, const Same& same) {
    if (row >= rows.size()) return false;
    const std::vector<Value>& held = rows[row].values();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] >= held.size() || held[columns[i]].is_null) return false;
        if (!same(i, held[columns[i]])) return false;
    }
    return true;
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

std::optional<std::size_t> TableKeys::find(const KeyColumns& columns, std::span<const Value> values,
                                           std::span<const std::size_t> at) const {
    auto map = maps_.find(columns);
    if (map == maps_.end() || at.size() != columns.size()) return std::nullopt;
    const std::optional<std::uint64_t> hash = key_hash(values, at);
    if (!hash) return std::nullopt;
    return map->second.find(*hash, [&](std::size_t row) {
        return row_holds(*rows_, row, columns, [&](std::size_t i, const Value& held) {
            return key_values_equal(held, values[at[i]]);
        });
    });
}

std::optional<std::size_t> TableKeys::find_texts(const KeyColumns& columns,
                                                 const std::vector<std::string>& texts) const {
    auto map = maps_.find(columns);
    if (map == maps_.end() || texts.size() != columns.size()) return std::nullopt;
    std::uint64_t hash = kKeyHashSeed;
    for (const std::string& text : texts) hash = combine_key_hash(hash, key_text_hash(text));
    return map->second.find(hash, [&](std::size_t row) {
        return row_holds(*rows_, row, columns, [&](std::size_t i, const Value& held) {
            return key_value_equals_text(held, texts[i]);
        });
    });
}

std::optional<TableKeys::Conflict> TableKeys::conflict(
    const std::vector<Value>& values, std::optional<std::size_t> exclude_row) const {
    for (const auto& entry : maps_) {
        const std::optional<std::size_t> hit = find(entry.first, values);
        if (hit && hit != exclude_row) return Conflict{entry.first, *hit};
    }
    return std::nullopt;
}

void TableKeys::add(const std::vector<Value>& values, std::size_t row) {
    for (auto& [columns, slots] : maps_) {
        const std::optional<std::uint64_t> hash = key_hash(values, columns);
        // The first row of a key keeps it.
        if (hash && !find(columns, values)) slots.insert(*hash, row);
    }
}

void TableKeys::remove(const std::vector<Value>& values, std::size_t row) {
    for (auto& [columns, slots] : maps_) {
        if (const std::optional<std::uint64_t> hash = key_hash(values, columns)) {
            slots.erase(*hash, row);
        }
    }
}

const TableKeys& KeyIndexCatalog::keys(const TableStore& store, std::size_t table,
                                       const std::vector<KeyColumns>& key_sets) {
    TableKeys& keys = tables_[table];
    // Shared readers hand out one structure at once: write the pointer only when it moved, so a
    // reader probing beside another reader's hand-out never sees a write.
    if (keys.rows_ != &store.rows[table]) keys.rows_ = &store.rows[table];
    if (keys.stamp_ == stamp_of(store, table) && same_key_sets(keys.maps_, key_sets)) return keys;
    keys.maps_.clear();
    for (const KeyColumns& columns : key_sets) keys.maps_[columns];
    const RowList& rows = store.rows[table];
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].live) keys.add(rows[row].values(), row);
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
    it->second.rows_ = &store.rows[table];
    return &it->second;
}

void KeyIndexCatalog::row_appended(const TableStore& store, std::size_t table, std::size_t row) {
    TableKeys::Stamp before = stamp_of(store, table);
    before.slots -= 1;
    before.live_rows -= 1;
    before.insert_counter -= 1;
    if (TableKeys* keys = current(store, table, before))
        keys->add(store.rows[table][row].values(), row);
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
        keys->add(store.rows[table][row].values(), row);
    }
}

}  // namespace kivdb
