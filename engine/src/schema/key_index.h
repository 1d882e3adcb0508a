// Key structures of PRIMARY KEY and UNIQUE constraints: one hash table per constrained column set
// from the key's typed values (schema/key_hash.h) to the live row that holds them.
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
#include <vector>

#include "core/table_store.h"
#include "core/value.h"
#include "schema/key_slots.h"

namespace kivdb {

using KeyColumns = std::vector<std::size_t>;

// The key text of a row over some columns: the value texts joined by NUL; nothing when a value
// is NULL (NULLs never collide) or a position lies outside the row.
std::optional<std::string> render_key(const std::vector<Value>& values, const KeyColumns& columns);

class KeyMaps;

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
    bool covers(const KeyColumns& columns) const;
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
    // `hashes`, when given, are the row's key hashes (see RowKeyHashes).
    void add(const RowList& rows, std::size_t row, const RowKeyHashes* hashes = nullptr);
    void remove(const std::vector<Value>& values, std::size_t row);

    std::map<KeyColumns, KeySlots> maps_;
    Stamp stamp_;
};

class KeyIndexCatalog {
  public:
    // The table's structures over exactly `key_sets`, rebuilt when stale.
    TableKeys keys(const TableStore& store, std::size_t table,
                   const std::vector<KeyColumns>& key_sets);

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
    void reserve(const TableStore& store, std::size_t table,
                 const std::vector<KeyColumns>& key_sets, std::size_t more);

    // Any other change (TRUNCATE, VACUUM, undo, DROP, ALTER): rebuild on next access.
    void invalidate(std::size_t table) { tables_.erase(table); }
    void clear() { tables_.clear(); }

  private:
    // The table's structures when they matched `before`, made this catalog's own (copied when
    // a copy of the catalog holds them too) and stamped as matching the store now; null (and
    // dropped) when they were stale.
    KeyMaps* current(const TableStore& store, std::size_t table, KeyMaps::Stamp before);
    // The structures at `entry`, copied first when another catalog holds them too.
    static KeyMaps& own(std::shared_ptr<KeyMaps>& entry);
    std::map<std::size_t, std::shared_ptr<KeyMaps>> tables_;
};

}  // namespace kivdb
