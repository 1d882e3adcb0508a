// Unique keys worked out of a row rather than read from its columns: a unique index over
// expressions (or a mix of columns and expressions), a partial unique index (its predicate
// decides which rows hold a key) and a key whose NULLs collide. Each is kept in the table's key
// structures (schema/key_index.h) under its identity, so a written row costs one lookup.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "schema/constraint_records.h"
#include "schema/key_index.h"

namespace kivdb {

class Engine;

// Whether the unique index is kept as a derived key (not as a plain column set).
bool is_derived_key(const IndexDef& index);

// The items of an index record as written ("lower(email)", "b"), without ordering words; a
// constraint's column names.
std::vector<std::string> index_key_items(const IndexDef& index, const TableDef& table);

// The identity a derived key is kept under in its table's key structures.
std::string derived_key_identity(const Engine& engine, const IndexDef& index);

// The table's derived keys in the order of the index list.
std::vector<DerivedKey> derived_keys(Engine& engine, std::size_t table);

// The derivation of one index over the table's current columns, built afresh (CREATE INDEX
// checks the rows with it before the index exists).
std::shared_ptr<const KeyDerivation> index_derivation(Engine& engine, const IndexDef& index);

// "duplicate key value violates unique constraint" of the index, naming the key the row
// `values` derives under it.
std::string derived_key_violation(Engine& engine, const IndexDef& index,
                                  const std::vector<Value>& values);

// "could not create unique index" naming the first key the table's rows hold twice under the
// index (not yet in the index list); nothing when every key is held once.
std::optional<std::string> derived_key_duplicate(Engine& engine, const IndexDef& index);

}  // namespace kivdb
