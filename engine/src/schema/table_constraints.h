// The constraints of one table as the write paths see them: its key column sets and their key
// structures, its CHECK records, and the foreign keys on either side of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/row_slot.h"
#include "core/value.h"
#include "schema/constraint_records.h"
#include "schema/key_index.h"

namespace kivdb {

class Engine;

// Column sets of the table's PRIMARY KEY and UNIQUE constraints that hold one row per key at
// every moment: single columns of kind PRIMARY KEY or UNIQUE first (column order), then key
// records of the index list (list order) that are not DEFERRABLE.
std::vector<KeyColumns> key_column_sets(const Engine& engine, std::size_t table);

// Every unique key of the table: key_column_sets and then the sets only DEFERRABLE keys cover
// (shared), and its derived keys (schema/derived_keys.h).
KeySets table_key_sets(Engine& engine, std::size_t table);

// The table's key structures, current with its rows.
TableKeys table_keys(Engine& engine, std::size_t table);

// Position of the live row whose values at `columns` render like `key_values`, when the
// columns are a key of the table. Nothing when they are not a key or no row holds the key.
std::optional<std::size_t> find_row_by_key(Engine& engine, std::size_t table,
                                           const KeyColumns& columns,
                                           const std::vector<Value>& key_values);

// The value texts of `values` at `columns` (NULL renders kNullCell).
std::vector<std::string> row_value_texts(const std::vector<Value>& values,
                                         const std::vector<std::size_t>& columns);
// The same for a stored row, read in place.
std::vector<std::string> row_value_texts(const RowSlot& row,
                                         const std::vector<std::size_t>& columns);

// Whether a live row of `table` holds values rendering as `texts` at `columns`; answered by the
// key structure when the columns are a key, else by a scan.
// Whether the row's cells at `columns` are the key the texts (of a key without NULLs) write:
// by value for NUMERIC (1 is the key 1.00), else by their texts.
bool row_has_key_texts(const RowSlot& row, const std::vector<std::size_t>& columns,
                       const std::vector<std::string>& texts);
bool referenced_key_exists(Engine& engine, std::size_t table, const std::vector<std::size_t>& columns,
                           const std::vector<std::string>& texts);

// Renumbering after DROP COLUMN: records of `table` that name `column` are removed (index
// records, defaults) and later positions move down by one; foreign keys naming the column are
// removed on either side.
void forget_column(Engine& engine, std::size_t table, std::size_t column);

// Removes every record hanging on a dropped table (index list, defaults, foreign keys on
// either side, triggers, key structures).
void forget_table(Engine& engine, std::size_t table);

}  // namespace kivdb
