// Point lookups: `WHERE <key column> = <value>` answered from the PRIMARY KEY / UNIQUE key
// structure that the table's writers keep (schema/key_index.h), never from a second index.
//
// A lookup answers only for an equality on a column that on its own forms a PRIMARY KEY or
// UNIQUE key; anything else declines and the caller scans. A hit is confirmed against the
// row's current value before it is trusted. Table names compare ASCII case-insensitively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "core/query_result.h"
#include "core/value.h"
#include "expr/where.h"

namespace kivdb {

class Engine;
class KeyIndexCatalog;

enum class KeyLookup : unsigned char { Declined, Missing, Found };

struct KeyProbe {
    KeyLookup outcome = KeyLookup::Declined;
    std::size_t row = 0;  // position in the table's row list when Found
};

// The live row of `table` whose single-column key `column` holds `key` (a value of the
// column's type).
KeyProbe probe_key(Engine& engine, std::size_t table, std::size_t column, const Value& key);

// The same for a compiled WHERE: answers only when it is exactly one equality on a key column.
// SELECT, UPDATE and DELETE use it, inside transactions too (the writers keep the structure
// current, and every hit is confirmed).
KeyProbe probe_where(Engine& engine, std::size_t table, std::span<const WherePredicate> where);

// The fast path's point read: `SELECT <column> FROM <table> WHERE <key column> = <key text>`.
// Declines (nothing) for an unknown table or column, a table under row-level security, or
// when the WHERE column is not a single-column key of an integer class; otherwise the
// one-column result (no row when the key is absent), typed as the column is.
std::optional<QueryResult> point_select(Engine& engine, std::string_view table,
                                        std::string_view column, std::string_view key_column,
                                        std::int64_t key);

// The same read for a holder of the shared engine lock: it changes nothing but the key
// structures, and those only under `key_indexes_mutex`; it skips the page store's hints.
std::optional<QueryResult> shared_point_select(const Engine& engine, KeyIndexCatalog& key_indexes,
                                               std::mutex& key_indexes_mutex,
                                               std::string_view table, std::string_view column,
                                               std::string_view key_column, std::int64_t key);

}  // namespace kivdb
