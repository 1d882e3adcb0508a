// The page store as the row writers and the point lookups use it: every stored row of a table
// with a key column (its first PRIMARY KEY or SERIAL column) is recorded under the key's text,
// and a point lookup asks for a position before its key structure. The lookup confirms every
// position it is given, so a stale or missing hint only costs the normal lookup.
#pragma once

#include <cstddef>
#include <optional>

#include "core/value.h"

namespace kivdb {

class Engine;

// Records the row at `row` of `table` (just stored) under its key text.
void hint_stored_row(Engine& engine, std::size_t table, std::size_t row);

// The position recorded for `key` (a value of the key column's type) in `table`, unconfirmed.
std::optional<std::size_t> page_store_hint(Engine& engine, std::size_t table, const Value& key);

}  // namespace kivdb
