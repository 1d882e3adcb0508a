// Unique indexes with a WHERE predicate: a key is unique only among the rows the predicate
// holds for, so they take no part in the table's key structures and are checked by a scan.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "schema/constraint_records.h"

namespace kivdb {

class Engine;

// The WHERE predicate of an index record as written; empty when the index is not partial.
std::string_view index_predicate(const IndexDef& index);

// Whether the record is a UNIQUE index with a predicate.
bool is_partial_key(const IndexDef& index);

// Whether the index's predicate is true for the row (NULL counts as false, as in a WHERE).
bool partial_predicate_holds(Engine& engine, const IndexDef& index, std::span<const Value> row);

// The live row other than `exclude` that holds the key `values` holds under the partial unique
// index, both rows meeting its predicate; nothing when the key has a NULL or the new row does
// not meet the predicate.
std::optional<std::size_t> partial_key_holder(Engine& engine, const IndexDef& index,
                                              const std::vector<Value>& values,
                                              std::optional<std::size_t> exclude);

}  // namespace kivdb
