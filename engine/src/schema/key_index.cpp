// Key structures of every unique key and their upkeep.
#include "schema/key_index.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "schema/key_hash.h"

namespace kivdb {

namespace {

// The fingerprint by which a table's structures are judged current. It changes when a row is
// appended, killed or revived, but a rewrite in place leaves the four counts as they are, so a
// rewrite has to be reported through row_rewritten or the structures go stale unnoticed.
KeyMaps::Stamp stamp_of(const TableStore& store, std::size_t table) {
    const TableDef& def = store.tables[table];
    return {store.rows[table].size(), def.live_rows, def.insert_counter, def.columns.size()};
}

// Whether the structures are over exactly the distinct sets of `key_sets` and `more` sets
// besides. Asked on every access, so it allocates nothing: the sets are few and short.
bool same_key_sets(const std::map<KeyColumns, KeySlots>& maps,
                   const std::vector<KeyColumns>& key_sets, std::size_t more = 0) {
    // The map keeps one entry per column set, so repeats in `key_sets` must not be counted twice:
    // the sets {0}, {1}, {0} give distinct = 2 and match a map of two entries.
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < key_sets.size(); ++i) {
        if (maps.count(key_sets[i]) == 0) return false;
        const auto earlier = key_sets.begin() + static_cast<std::ptrdiff_t>(i);
        if (std::find(key_sets.begin(), earlier, key_sets[i]) == earlier) ++distinct;
    }
    // Each wanted set was found above, so equal counts mean that the map holds no further set
    // beyond the `more` expected.
    return distinct + more == maps.size();
}

// Compares by identity and position: the same derived keys in another order count as different and
// lead to a rebuild.
template <class Derived>
bool same_derived(const std::vector<Derived>& built, const std::vector<DerivedKey>& wanted) {
    if (built.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (built[i].key.identity != wanted[i].identity) return false;
    }
    return true;
}

// Hash of a derived key: a NULL value (kept only where NULLs collide) hashes as one value.
std::uint64_t derived_hash(const std::vector<Value>& key) {
    constexpr std::uint64_t kNullHash = 0x5bd1e9955bd1e995ULL;
    std::uint64_t hash = kKeyHashSeed;
    for (const Value& value : key) {
        // The fold depends on order, and equal keys have to be folded from the same seed, or a row
        // filed under one hash would be looked up under another.
        hash = combine_key_hash(hash, value.is_null ? kNullHash : key_value_hash(value));
    }
    return hash;
}

// Here two NULLs match, unlike in row_holds, where a stored NULL matches nothing. That agrees with
// derived_hash, which gives NULLs one common hash.
bool derived_equal(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_null != b[i].is_null) return false;
        if (!a[i].is_null && !key_values_equal(a[i], b[i])) return false;
    }
    return true;
}

// Whether the stored row at `row` derives the key `key` under `derivation`.
bool row_derives(const RowList& rows, std::size_t row, const KeyDerivation& derivation,
                 const std::vector<Value>& key) {
    if (row >= rows.size()) return false;
    std::vector<Value> scratch;
    std::vector<Value> held;
    // A row for which the derivation yields no key matches nothing, whatever `key` is. The key is
    // derived anew from the stored cells, since the slots keep row numbers and not key values.
    return derivation.derive(rows[row].cells(scratch), held) && derived_equal(held, key);
}

// Hash of a key whose i-th value `cell(i)` gives (a CellView); nothing when a key value is NULL.
template <class Cell>
std::optional<std::uint64_t> key_hash(std::size_t count, const Cell& cell) {
    std::uint64_t hash = kKeyHashSeed;
    for (std::size_t i = 0; i < count; ++i) {
        const CellView value = cell(i);
        // Without a hash a key is neither filed nor found, so rows with a NULL in a plain key
        // column never collide on that key.
        if (value.is_null) return std::nullopt;
        hash = combine_key_hash(hash, key_value_hash(value));
    }
    return hash;
}

// The key at `values[at[i]]`, cell by cell; a NULL cell where a position lies outside.
auto given_key(std::span<const Value> values, std::span<const std::size_t> at) {
    // The spans are copied but not the values behind them: the vectors passed in must outlive the
    // returned function.
    return [values, at](std::size_t i) {
        return at[i] < values.size() ? key_cell_of(values[at[i]]) : CellView{};
    };
}

// The key a stored row holds at `columns`, read in place.
auto stored_key(const RowSlot& slot, const KeyColumns& columns) {
    // Holds references to the slot and the columns, so it must be used while both are in place and
    // unchanged.
    return [&slot, &columns](std::size_t i) { return slot.view(columns[i]); };
}

// Whether the live or dead stored row at `row` holds the key `cell(i)` at `columns`.
template <class Cell>
bool row_holds(const RowList& rows, std::size_t row, const KeyColumns& columns, const Cell& cell) {
    if (row >= rows.size()) return false;
    const RowSlot& held = rows[row];
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const CellView stored = held.view(columns[i]);
        // `cell(i)` is not tested for NULL here: callers reach this with a hash in hand, and
        // key_hash gives one only when no value is NULL.
        if (stored.is_null || !key_values_equal(stored, cell(i))) return false;
    }
    return true;
}

// The row under `slots` over `rows` holding the key whose i-th value `cell(i)` gives.
template <class Cell>
std::optional<std::size_t> find_key(const KeySlots& slots, const RowList& rows,
                                    const KeyColumns& columns, const Cell& cell) {
    const std::optional<std::uint64_t> hash = key_hash(columns.size(), cell);
    if (!hash) return std::nullopt;
    // Equal hashes do not prove equal keys, so each candidate row is compared value by value.
    // Whether the row is live is not checked here; the structures are kept to live rows by add and
    // remove.
    return slots.find(*hash, [&](std::size_t row) { return row_holds(rows, row, columns, cell); });
}

// Whether a row's key cells at any of the structures' column sets differ from `old_values`.
bool keys_moved(const std::map<KeyColumns, KeySlots>& maps, const std::vector<Value>& old_values,
                const RowSlot& now) {
    for (const auto& entry : maps) {
        for (std::size_t column : entry.first) {
            const CellView was =
                column < old_values.size() ? key_cell_of(old_values[column]) : CellView{};
            const CellView is = now.view(column);
            if (was.is_null != is.is_null) return true;
            // Compared as keys, not as bytes: a NUMERIC rewritten from 1.5 to 1.50 has not moved,
            // since both hash alike and are found alike.
            if (!was.is_null && !key_values_equal(is, was)) return true;
        }
    }
    return false;
}

}  // namespace

// Gives the key as one text, or nothing when a value is NULL or a column lies beyond the row.
std::optional<std::string> render_key(const std::vector<Value>& values, const KeyColumns& columns) {
    std::string key;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] >= values.size() || values[columns[i]].is_null) return std::nullopt;
        // The separator keeps neighbouring values apart: ("ab", "c") and ("a", "bc") would
        // otherwise both give "abc".
        if (i > 0) key.push_back('\0');
        key += value_to_text(values[columns[i]]);
    }
    return key;
}

// Files each live row under its derived key in a temporary structure and stops at the first row
// whose key is already held. With live rows deriving A, B, A, the third insert is refused because
// row 0 holds A, and A is returned. Nothing means that no key repeats.
std::optional<std::vector<Value>> first_repeated_key(const RowList& rows,
                                                     const KeyDerivation& derivation) {
    KeySlots slots;
    std::vector<Value> scratch;
    std::vector<Value> key;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (!rows[row].live || !derivation.derive(rows[row].cells(scratch), key)) continue;
        const bool first = slots.insert_first(derived_hash(key), row, [&](std::size_t held) {
            return row_derives(rows, held, derivation, key);
        });
        if (!first) return key;
    }
    return std::nullopt;
}

// A shared set is one whose key several rows may hold at once; add files every such row instead of
// the first alone.
bool KeyMaps::is_shared(const KeyColumns& columns) const {
    return std::find(shared_.begin(), shared_.end(), columns) != shared_.end();
}

bool TableKeys::covers(const KeyColumns& columns) const {
    // A shared set has a structure too, but finding a row in it says nothing about uniqueness, so
    // it is not reported as covered.
    return maps_->maps_.count(columns) != 0 && !maps_->is_shared(columns);
}

std::optional<std::size_t> TableKeys::find_other(const KeyColumns& columns,
                                                 const std::vector<Value>& values,
                                                 std::optional<std::size_t> exclude_row) const {
    auto map = maps_->maps_.find(columns);
    if (map == maps_->maps_.end()) return std::nullopt;
    const auto cell = given_key(values, columns);
    const std::optional<std::uint64_t> hash = key_hash(columns.size(), cell);
    if (!hash) return std::nullopt;
    return map->second.find(*hash, [&](std::size_t held) {
        // The exclusion is part of the match itself, so under a shared key, where several rows are
        // filed, the excluded row does not hide another holder. An empty `exclude_row` is unequal
        // to every row number and excludes nothing.
        return held != exclude_row && held < rows_->size() && (*rows_)[held].live &&
               row_holds(*rows_, held, columns, cell);
    });
}

bool TableKeys::covers_derived(std::string_view identity) const {
    return std::any_of(maps_->derived_.begin(), maps_->derived_.end(),
                       [&](const KeyMaps::Derived& d) { return d.key.identity == identity; });
}

std::optional<std::size_t> TableKeys::find_derived(std::string_view identity,
                                                   std::span<const Value> values) const {
    for (const KeyMaps::Derived& derived : maps_->derived_) {
        if (derived.key.identity != identity) continue;
        std::vector<Value> key;
        // Values that derive no key cannot collide, so the answer is the same as for a key nobody
        // holds.
        if (!derived.key.derivation->derive(values, key)) return std::nullopt;
        return derived.slots.find(derived_hash(key), [&](std::size_t row) {
            return row < rows_->size() && (*rows_)[row].live &&
                   row_derives(*rows_, row, *derived.key.derivation, key);
        });
    }
    return std::nullopt;
}

// Collects the rows that `values` would collide with on any unique key, plain or derived. A row
// hit through two keys is listed once, so a caller can act on each row without handling it twice.
std::vector<std::size_t> TableKeys::holders(const std::vector<Value>& values,
                                            std::optional<std::size_t> exclude_row) const {
    std::vector<std::size_t> found;
    const auto note = [&](std::optional<std::size_t> hit) {
        if (hit && hit != exclude_row && std::find(found.begin(), found.end(), *hit) == found.end())
            found.push_back(*hit);
    };
    for (const auto& entry : maps_->maps_) {
        // Rows may repeat a shared key freely, so a hit there is no collision.
        if (!maps_->is_shared(entry.first)) note(find(entry.first, values));
    }
    for (const KeyMaps::Derived& derived : maps_->derived_) {
        note(find_derived(derived.key.identity, values));
    }
    return found;
}

void TableKeys::prefetch(const std::vector<Value>& values, RowKeyHashes& hashes) const {
    hashes.clear();
    for (const auto& [columns, slots] : maps_->maps_) {
        const std::optional<std::uint64_t> hash =
            key_hash(columns.size(), given_key(values, columns));
        // Pushed even when the key has a NULL: find and add pick a hash by its position in the
        // map's order, and a gap would shift every later one. For three sets whose second key is
        // NULL the list is hash, nothing, hash.
        hashes.push_back(hash);
        if (!hash) continue;
        // Issued here rather than inside the slots' inline helpers: g++ dropped the prefetch
        // there, so the hash was computed and nothing was asked for.
        if (const void* slot = slots.probe_start(*hash)) __builtin_prefetch(slot);
    }
}

std::optional<std::size_t> TableKeys::find(const KeyColumns& columns, const std::vector<Value>& row,
                                           const RowKeyHashes* hashes) const {
    auto map = maps_->maps_.find(columns);
    if (map == maps_->maps_.end()) return std::nullopt;
    const auto cell = given_key(row, columns);
    // The position of the set in the map's order, which is the order in which prefetch filled
    // `hashes`.
    const auto at = static_cast<std::size_t>(std::distance(maps_->maps_.begin(), map));
    // With no list, or one too short for this set, the hash is computed here and the result is the
    // same.
    if (hashes == nullptr || at >= hashes->size()) {
        return find_key(map->second, *rows_, columns, cell);
    }
    // Taken on trust: `hashes` must come from prefetch over these same structures and this same
    // row, or the lookup probes under the wrong hash and misses the key.
    const std::optional<std::uint64_t> hash = (*hashes)[at];
    if (!hash) return std::nullopt;
    return map->second.find(
        *hash, [&](std::size_t held) { return row_holds(*rows_, held, columns, cell); });
}

// Looks up a key whose values lie elsewhere than in the table's own column order. With `columns`
// {0, 2} and `at` {5, 1}, values[5] is compared with column 0 and values[1] with column 2.
std::optional<std::size_t> TableKeys::find(const KeyColumns& columns, std::span<const Value> values,
                                           std::span<const std::size_t> at) const {
    auto map = maps_->maps_.find(columns);
    if (map == maps_->maps_.end() || at.size() != columns.size()) return std::nullopt;
    return find_key(map->second, *rows_, columns, given_key(values, at));
}

std::optional<std::size_t> TableKeys::find_texts(const KeyColumns& columns,
                                                 const std::vector<std::string>& texts) const {
    auto map = maps_->maps_.find(columns);
    if (map == maps_->maps_.end() || texts.size() != columns.size()) return std::nullopt;
    // The same seed and order as key_hash. As key_text_hash agrees with key_value_hash on a
    // value's result text, the text "1" reaches the row that was filed under the INTEGER 1.
    std::uint64_t hash = kKeyHashSeed;
    for (const std::string& text : texts) hash = combine_key_hash(hash, key_text_hash(text));
    return map->second.find(hash, [&](std::size_t row) {
        if (row >= rows_->size()) return false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const CellView stored = (*rows_)[row].view(columns[i]);
            if (stored.is_null || !key_value_equals_text(stored, texts[i])) return false;
        }
        return true;
    });
}

// Stops at the first hit, plain column sets before derived keys; holders is the one that gathers
// every row.
std::optional<TableKeys::Conflict> TableKeys::conflict(
    const std::vector<Value>& values, std::optional<std::size_t> exclude_row) const {
    for (const auto& entry : maps_->maps_) {
        const std::optional<std::size_t> hit = find(entry.first, values);
        if (hit && hit != exclude_row) return Conflict{entry.first, *hit};
    }
    for (const KeyMaps::Derived& derived : maps_->derived_) {
        const std::optional<std::size_t> hit = find_derived(derived.key.identity, values);
        // A derived key has no column set to name, so its conflict carries an empty one.
        if (hit && hit != exclude_row) return Conflict{{}, *hit};
    }
    return std::nullopt;
}

// Reads the keys from the stored row, so the row must already be in `rows` with its final values.
void KeyMaps::add(const RowList& rows, std::size_t row, const RowKeyHashes* hashes) {
    const RowSlot& slot = rows[row];
    std::size_t at = 0;
    for (auto& [columns, slots] : maps_) {
        const auto cell = stored_key(slot, columns);
        const std::optional<std::uint64_t> hash = hashes != nullptr && at < hashes->size()
                                                      ? (*hashes)[at]
                                                      : key_hash(columns.size(), cell);
        // Advances for a NULL key as well, in step with the list that prefetch filled.
        ++at;
        if (hash && is_shared(columns)) {
            slots.insert(*hash, row);
        } else if (hash) {
            // The first row of a key keeps it.
            (void)slots.insert_first(*hash, row, [&](std::size_t held) {
                return row_holds(rows, held, columns, cell);
            });
        }
    }
    add_derived(rows, row);
}

// Takes the values the row was filed under, not those it stores now: after a rewrite the stored
// cells would hash to the new key and the old entry would stay behind.
void KeyMaps::remove(const std::vector<Value>& values, std::size_t row) {
    for (auto& [columns, slots] : maps_) {
        const std::optional<std::uint64_t> hash =
            key_hash(columns.size(), given_key(values, columns));
        if (hash) {
            // Erased by hash and row number together, so other rows filed under the same hash keep
            // their entries.
            slots.erase(*hash, row);
        }
    }
    remove_derived(values, row);
}

void KeyMaps::add_derived(const RowList& rows, std::size_t row) {
    // Spares tables without derived keys the work of reading the whole row's cells.
    if (derived_.empty()) return;
    std::vector<Value> scratch;
    const std::span<const Value> cells = rows[row].cells(scratch);
    std::vector<Value> key;
    for (Derived& derived : derived_) {
        if (!derived.key.derivation->derive(cells, key)) continue;
        // The first row of a key keeps it.
        (void)derived.slots.insert_first(derived_hash(key), row, [&](std::size_t held) {
            return row_derives(rows, held, *derived.key.derivation, key);
        });
    }
}

void KeyMaps::remove_derived(const std::vector<Value>& values, std::size_t row) {
    std::vector<Value> key;
    for (Derived& derived : derived_) {
        // Derives from the old values again to get the hash under which add_derived filed the row;
        // a row that derived no key was never filed.
        if (derived.key.derivation->derive(values, key)) {
            derived.slots.erase(derived_hash(key), row);
        }
    }
}

// Copy on write: when another holder, such as a copy of the catalog, shares the structures, this
// catalog gets its own copy and the other goes on reading the old one. `entry` must not be empty,
// as it is dereferenced either way.
KeyMaps& KeyIndexCatalog::own(std::shared_ptr<KeyMaps>& entry) {
    if (entry.use_count() != 1) {
        entry = std::make_shared<KeyMaps>(*entry);
    } else {
        // The last other holder's reads of it happen before this catalog's writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *entry;
}

TableKeys KeyIndexCatalog::keys(const TableStore& store, std::size_t table,
                                const KeySets& key_sets) {
    std::shared_ptr<KeyMaps>& entry = tables_[table];
    const RowList& rows = store.rows[table];
    // Reuse needs the same table state and the same keys; any difference leads to a full rebuild.
    // The order of the plain sets does not matter, but that of the derived and shared ones does.
    if (entry && entry->stamp_ == stamp_of(store, table) &&
        same_key_sets(entry->maps_, key_sets.columns) &&
        same_derived(entry->derived_, key_sets.derived) && entry->shared_ == key_sets.shared) {
        // The result refers to these structures and rows without owning them, so it must not be
        // used once the entry has been replaced.
        return TableKeys(*entry, rows);
    }
    return build(store, table, key_sets.columns, key_sets.derived, key_sets.shared);
}

// For a caller that knows only the plain column sets: the derived keys and shared sets already
// held are carried over, so that asking this way does not drop them.
TableKeys KeyIndexCatalog::keys_over_columns(const TableStore& store, std::size_t table,
                                             const std::vector<KeyColumns>& columns) {
    std::shared_ptr<KeyMaps>& entry = tables_[table];
    if (entry && entry->stamp_ == stamp_of(store, table) &&
        same_key_sets(entry->maps_, columns, entry->shared_.size())) {
        return TableKeys(*entry, store.rows[table]);
    }
    std::vector<DerivedKey> derived;
    std::vector<KeyColumns> shared;
    if (entry) {
        for (const KeyMaps::Derived& held : entry->derived_) derived.push_back(held.key);
        shared = entry->shared_;
    }
    std::vector<KeyColumns> all = columns;
    // `shared` only marks sets in build; structures are made from the column list, so the shared
    // sets have to be in it too.
    all.insert(all.end(), shared.begin(), shared.end());
    return build(store, table, all, derived, shared);
}

TableKeys KeyIndexCatalog::build(const TableStore& store, std::size_t table,
                                 const std::vector<KeyColumns>& key_columns,
                                 const std::vector<DerivedKey>& derived_keys,
                                 const std::vector<KeyColumns>& shared) {
    std::shared_ptr<KeyMaps>& entry = tables_[table];
    const RowList& rows = store.rows[table];
    // Built afresh: a copy of the catalog may still read the stale structures.
    auto built = std::make_shared<KeyMaps>();
    // Set before any row is added: add asks is_shared to decide whether to file every row of a key
    // or just the first.
    built->shared_ = shared;
    // Sized once for every live row, so that the build grows no structure row by row.
    const std::size_t live = std::min<std::uint64_t>(store.tables[table].live_rows, rows.size());
    // A set listed twice lands on the same map entry, which is why same_key_sets counts distinct
    // sets.
    for (const KeyColumns& columns : key_columns) built->maps_[columns].reserve(live);
    for (const DerivedKey& derived : derived_keys) {
        built->derived_.push_back({derived, KeySlots{}});
        built->derived_.back().slots.reserve(live);
    }
    // Rows go in by ascending number, so when an unshared key repeats, the lowest live row is the
    // one that keeps it.
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].live) built->add(rows, row);
    }
    built->stamp_ = stamp_of(store, table);
    // Replaced only once complete. Another holder of the old structures keeps them alive;
    // otherwise they are freed here.
    entry = std::move(built);
    return TableKeys(*entry, rows);
}

void KeyIndexCatalog::reserve(const TableStore& store, std::size_t table,
                              const KeySets& key_sets, std::size_t more) {
    // Called for its effect: afterwards the entry exists and is current, which own and the sizes
    // below rely on.
    keys(store, table, key_sets);
    KeyMaps& maps = own(tables_[table]);
    // Room for the rows held and those to come: with 1000 entries and `more` = 200 it asks for
    // 1200.
    for (auto& entry : maps.maps_) entry.second.reserve(entry.second.size() + more);
    for (auto& derived : maps.derived_) derived.slots.reserve(derived.slots.size() + more);
}

std::shared_ptr<const KeyDerivation> KeyIndexCatalog::derivation(
    const std::string& identity) const {
    auto it = derivations_.find(identity);
    // Null also for a derivation that was kept once and then cleared by keep_derivation, so a
    // caller has to be ready to make it again.
    return it == derivations_.end() ? nullptr : it->second;
}

void KeyIndexCatalog::keep_derivation(const std::string& identity,
                                      std::shared_ptr<const KeyDerivation> derivation) {
    // Bounded: each index ever made over the life of the server leaves one entry.
    constexpr std::size_t kMaxDerivations = 1024;
    // Empties the whole store rather than evicting one entry: with 1024 kept, the next call leaves
    // just the one it adds.
    if (derivations_.size() >= kMaxDerivations) derivations_.clear();
    derivations_[identity] = std::move(derivation);
}

// Gives the structures for applying one row change, provided they were exact just before it, as
// `before` tells. Otherwise they are dropped and null is returned; the next call to keys builds
// them anew.
KeyMaps* KeyIndexCatalog::current(const TableStore& store, std::size_t table,
                                  KeyMaps::Stamp before) {
    auto it = tables_.find(table);
    if (it == tables_.end()) return nullptr;
    if (!it->second || it->second->stamp_ != before) {
        tables_.erase(it);
        return nullptr;
    }
    // Reached only for structures worth keeping, so stale ones are never copied.
    KeyMaps& maps = own(it->second);
    // The stamp already counts the change, so the caller must apply it to the returned structures
    // at once.
    maps.stamp_ = stamp_of(store, table);
    return &maps;
}

void KeyIndexCatalog::row_appended(const TableStore& store, std::size_t table, std::size_t row,
                                   const RowKeyHashes* hashes) {
    // Called after the append, so the earlier stamp is worked out backwards: 11 slots, 8 live rows
    // and a counter of 20 now mean 10, 7 and 19 before. Had two rows been appended before this
    // call, the stamps would differ and the structures would be dropped.
    KeyMaps::Stamp before = stamp_of(store, table);
    before.slots -= 1;
    before.live_rows -= 1;
    before.insert_counter -= 1;
    if (KeyMaps* maps = current(store, table, before)) maps->add(store.rows[table], row, hashes);
}

void KeyIndexCatalog::row_killed(const TableStore& store, std::size_t table, std::size_t row,
                                 const std::vector<Value>& old_values) {
    KeyMaps::Stamp before = stamp_of(store, table);
    // A killed row keeps its slot, so the live count alone is wound back.
    before.live_rows += 1;
    if (KeyMaps* maps = current(store, table, before)) maps->remove(old_values, row);
}

void KeyIndexCatalog::row_revived(const TableStore& store, std::size_t table, std::size_t row) {
    KeyMaps::Stamp before = stamp_of(store, table);
    // Revival uses the slot the row already had and does not count as an insert, so only the live
    // count differs.
    before.live_rows -= 1;
    if (KeyMaps* maps = current(store, table, before)) maps->add(store.rows[table], row);
}

void KeyIndexCatalog::row_rewritten(const TableStore& store, std::size_t table, std::size_t row,
                                    const std::vector<Value>& old_values) {
    // A rewrite that leaves every key as it was changes no structure (and copies none that a
    // read view shares).
    auto it = tables_.find(table);
    // The shortcut is barred when there are derived keys, because keys_moved looks at plain key
    // columns and would miss a change in a column that only a derivation reads.
    if (it != tables_.end() && it->second && it->second->stamp_ == stamp_of(store, table) &&
        it->second->derived_.empty() &&
        !keys_moved(it->second->maps_, old_values, store.rows[table][row])) {
        return;
    }
    if (KeyMaps* maps = current(store, table, stamp_of(store, table))) {
        // Removal must come first. With two keys of which one is unchanged, adding first would
        // find the row already holding that key and file nothing, and the removal would then erase
        // its only entry.
        maps->remove(old_values, row);
        maps->add(store.rows[table], row);
    }
}

}  // namespace kivdb
