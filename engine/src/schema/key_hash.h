// Typed hashing and equality of key values for the key structures.
//
// Values of one kind are the same key when they are equal as that kind: integers by payload,
// NUMERICs by value (1.5 and 1.50 are one key), floats as numbers (-0 equals 0, NaN equals
// NaN), texts by bytes, dates, timestamps and intervals by payload, booleans by truth. Values of
// different kinds are the same key when their result texts are equal (the INTEGER 1 and the
// TEXT '1'). Hashes agree with that: numbers (and texts that are plain decimals) hash by their
// exact decimal value, an integral one as that integer; other kinds hash their result text.
// Nothing is rendered into an allocated string except an interval's text.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/row_slot.h"
#include "core/value.h"

namespace kivdb {

// Hash of one non-NULL key value, given as a value or as a stored cell seen in place.
std::uint64_t key_value_hash(const Value& value);
std::uint64_t key_value_hash(const CellView& cell);
// Hash of the key value whose result text is `text`; equals key_value_hash of any value that
// renders to it.
std::uint64_t key_text_hash(std::string_view text);
// Folds one key value's hash into the hash of a key over several columns.
std::uint64_t combine_key_hash(std::uint64_t seed, std::uint64_t part);
inline constexpr std::uint64_t kKeyHashSeed = 0x9e3779b97f4a7c15ULL;

// Whether two non-NULL values render to the same result text.
bool key_values_equal(const Value& a, const Value& b);
bool key_values_equal(const CellView& a, const CellView& b);
// Whether a non-NULL value renders to `text`.
bool key_value_equals_text(const Value& value, std::string_view text);
bool key_value_equals_text(const CellView& cell, std::string_view text);

// A value seen as a cell, without copying its text: valid while `value` lives.
CellView key_cell_of(const Value& value);

}  // namespace kivdb
