// Key structures of every unique key: one hash table per constrained column set from the key's
// typed values (schema/key_hash.h) to the live row that holds them, and one per derived key (a
// unique index over expressions, a partial unique index, a key whose NULLs collide) from the key
// its derivation works out of a row to that row.
//
// Every writer keeps them current (row_appended, row_killed, row_rewritten); a structure whose
// table changed behind its back (row count, live count or insert counter differ from its stamp, or
// the table's key column sets changed) is rebuilt from the rows on the next access, so a path that
// writes rows without telling the catalog costs a rebuild, never a wrong answer about inserts and
// deletes. Whoever replaces the current TableStore calls clear().
//
// A copy of the catalog shares each table's structures with the original until one of them
// changes a table's: a read view (dml/read_view.h) starts with the engine's current structures
// for free, and the writer copies a table's structure only when it changes its keys while a
// view still holds it (an UPDATE that leaves the key columns as they were changes nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/table_store.h"
#include "core/value.h"
#include "schema/key_slots.h"

namespace kivdb {

using KeyColumns = std::vector<std::size_t>;

// How a derived key is worked out of a row of its table.
class KeyDerivation {
  public:
    virtual ~KeyDerivation() = default;
    // The row's key in `key` (a NULL value stands for NULL); false when the row holds no key:
    // the predicate is not true for it, or a key value is NULL and NULLs are distinct.
    virtual bool derive(std::span<const Value> row, std::vector<Value>& key) const = 0;
};

// One derived key of a table. Keys of equal identity derive equally.
struct DerivedKey {
    std::string identity;
    std::shared_ptr<const KeyDerivation> derivation;
};

// Every unique key of a table: the plain column sets, then the derived keys.
struct KeySets {
    std::vector<KeyColumns> columns;
    std::vector<DerivedKey> derived;
    // The sets of `columns` that only DEFERRABLE keys cover: rows may share such a key until its
    // check runs, so their structures keep every row of a key, and no lookup takes them for the
    // one row of a key (covers() says no).
    std::vector<KeyColumns> shared;
    bool empty() const { return columns.empty() && derived.empty(); }
};

// The key text of a row over some columns: the value texts joined by NUL; nothing when a value
// is NULL (NULLs never collide) or a position lies outside the row.
std::optional<std::string> render_key(const std::vector<Value>& values, const KeyColumns& columns);

class KeyMaps;

// The key of the first live row of `rows` that an earlier live row also derives under
// `derivation`: what a new unique key over the rows would refuse. Nothing when every key is
// held once.
std::optional<std::vector<Value>> first_repeated_key(const RowList& rows,
                                                     const KeyDerivation& derivation);

// The hashes of one row's keys, one per key structure of its table in the structures' order
// (nothing for a key holding a NULL). A bulk writer works them out once, ahead of storing the
// row, and hands them to the row's key checks and to its insertion into the structures; they
// stay valid while the table's key column sets do.
using RowKeyHashes = std::vector<std::optional<std::uint64_t>>;

// The key structures of one table over its rows, as KeyIndexCatalog::keys hands them out: use
// it only before the store or the catalog changes again.
class TableKeys {
  public:
    TableKeys(const KeyMaps& maps, const RowList& rows) : maps_(&maps), rows_(&rows) {}

    // Row position holding the key `values[at[0]], values[at[1]], ...` (one position per key
    // column) in the structure over these columns; nothing when a key value is NULL or missing.
    std::optional<std::size_t> find(const KeyColumns& columns, std::span<const Value> values,
                                    std::span<const std::size_t> at) const;
    // The same with the key read from a whole row at the key columns' own positions, hashed
    // already when `hashes` (the row's, from prefetch) is given.
    std::optional<std::size_t> find(const KeyColumns& columns, const std::vector<Value>& row,
                                    const RowKeyHashes* hashes = nullptr) const;
    // The same with the key given as result texts, one per key column.
    std::optional<std::size_t> find_texts(const KeyColumns& columns,
                                          const std::vector<std::string>& texts) const;
    // The first key column set under which the values collide with a live row other than
    // `exclude_row`, with that row's position.
    struct Conflict {
        KeyColumns columns;
        std::size_t row = 0;
    };
    std::optional<Conflict> conflict(const std::vector<Value>& values,
                                     std::optional<std::size_t> exclude_row) const;
    // Whether a structure over `columns` finds the one row of a key (none kept for a DEFERRABLE
    // key alone, whose rows may share a key for a while).
    bool covers(const KeyColumns& columns) const;
    // A live row other than `exclude_row` holding the key of the row `values` in the structure
    // over `columns`, shared or not; nothing when none does or no structure is over them.
    std::optional<std::size_t> find_other(const KeyColumns& columns,
                                          const std::vector<Value>& values,
                                          std::optional<std::size_t> exclude_row) const;
    // The live row holding the key that the row `values` derives under the derived key
    // `identity`; nothing when `values` holds no key there or the table has no such key.
    std::optional<std::size_t> find_derived(std::string_view identity,
                                            std::span<const Value> values) const;
    // Whether the table has the derived key `identity`.
    bool covers_derived(std::string_view identity) const;
    // Every live row other than `exclude_row` holding one of the keys of the row `values`, under
    // any structure (plain or derived) but a shared one, with no repeats.
    std::vector<std::size_t> holders(const std::vector<Value>& values,
                                     std::optional<std::size_t> exclude_row) const;
    // Asks the cache for the slots where the row `values` (one value per column) will be looked
    // up and added under each key column set, and leaves the row's key hashes in `hashes`. A bulk
    // writer calls it some rows ahead of storing them; it changes nothing.
    void prefetch(const std::vector<Value>& values, RowKeyHashes& hashes) const;

  private:
    const KeyMaps* maps_;
    const RowList* rows_;
};

// One table's structures: a hash table per key column set, and what they were last built for.
class KeyMaps {
  public:
    // What the structures were last known to match.
    struct Stamp {
        std::size_t slots = 0;
        std::uint64_t live_rows = 0;
        std::uint64_t insert_counter = 0;
        std::size_t column_count = 0;
        bool operator==(const Stamp&) const = default;
    };

  private:
    friend class KeyIndexCatalog;
    friend class TableKeys;
    // A derived key's structure: rows under the hash of the key their derivation works out.
    struct Derived {
        DerivedKey key;
        KeySlots slots;
    };

    // `hashes`, when given, are the row's key hashes (see RowKeyHashes).
    void add(const RowList& rows, std::size_t row, const RowKeyHashes* hashes = nullptr);
    void remove(const std::vector<Value>& values, std::size_t row);
    void add_derived(const RowList& rows, std::size_t row);
    void remove_derived(const std::vector<Value>& values, std::size_t row);

    bool is_shared(const KeyColumns& columns) const;

    std::map<KeyColumns, KeySlots> maps_;
    std::vector<Derived> derived_;
    std::vector<KeyColumns> shared_;  // as KeySets::shared
    Stamp stamp_;
};

class KeyIndexCatalog {
  public:
    // The table's structures over exactly `key_sets`, rebuilt when stale.
    TableKeys keys(const TableStore& store, std::size_t table, const KeySets& key_sets);
    // The same for a reader that knows only the column sets (without the shared ones): current
    // structures over them serve whatever derived and shared keys they hold, and a rebuild keeps
    // the derived and shared keys they had.
    TableKeys keys_over_columns(const TableStore& store, std::size_t table,
                                const std::vector<KeyColumns>& columns);

    // Maintenance after one change by the caller. Each checks that the structures were current
    // just before the change (else they are dropped and rebuilt on next access).
    // A live row was appended at `row` and counted (live_rows and insert_counter grew by one);
    // `hashes`, when given, are its key hashes.
    void row_appended(const TableStore& store, std::size_t table, std::size_t row,
                      const RowKeyHashes* hashes = nullptr);
    // A live row was marked dead and uncounted; `old_values` are its values.
    void row_killed(const TableStore& store, std::size_t table, std::size_t row,
                    const std::vector<Value>& old_values);
    // A dead row at `row` was made live again and counted (live_rows grew by one).
    void row_revived(const TableStore& store, std::size_t table, std::size_t row);
    // A live row's values were overwritten in place; `old_values` are the former ones.
    void row_rewritten(const TableStore& store, std::size_t table, std::size_t row,
                       const std::vector<Value>& old_values);

    // Room for `more` rows beyond the table's live rows in each of its structures over
    // `key_sets` (built first when stale), so that a bulk load grows none of them row by row.
    void reserve(const TableStore& store, std::size_t table, const KeySets& key_sets,
                 std::size_t more);

    // Any other change (TRUNCATE, VACUUM, undo, DROP, ALTER): rebuild on next access.
    void invalidate(std::size_t table) { tables_.erase(table); }
    void clear() { tables_.clear(); }

    // The derivation kept under `identity` by an earlier keep_derivation, if any: the schema
    // builds a derived key's compiled expressions once, not on every access.
    std::shared_ptr<const KeyDerivation> derivation(const std::string& identity) const;
    void keep_derivation(const std::string& identity,
                         std::shared_ptr<const KeyDerivation> derivation);

  private:
    TableKeys build(const TableStore& store, std::size_t table,
                    const std::vector<KeyColumns>& columns,
                    const std::vector<DerivedKey>& derived,
                    const std::vector<KeyColumns>& shared);
    // The table's structures when they matched `before`, made this catalog's own (copied when
    // a copy of the catalog holds them too) and stamped as matching the store now; null (and
    // dropped) when they were stale.
    KeyMaps* current(const TableStore& store, std::size_t table, KeyMaps::Stamp before);
    // The structures at `entry`, copied first when another catalog holds them too.
    static KeyMaps& own(std::shared_ptr<KeyMaps>& entry);
    std::map<std::size_t, std::shared_ptr<KeyMaps>> tables_;
    std::map<std::string, std::shared_ptr<const KeyDerivation>, std::less<>> derivations_;
};

}  // namespace kivdb
