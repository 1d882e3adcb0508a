// Values as hash keys without rendering them to text per row: join keys (numbers of every
// numeric type meet by value, so 5, 5.00 and 5.0 join) and group keys (values group when
// their display texts are equal, NULLs with NULLs). Hashes and equality agree with the key
// texts exactly; common cases (integers, NUMERIC, texts) are hashed and compared in place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/row_slot.h"
#include "core/value.h"

namespace kivdb {

enum class KeyStyle : std::uint8_t { Join, Group };

// Hash of a cell's key text in the given style; NULL has a hash of its own. A stored cell is
// hashed where it lies, so keying a stored row copies nothing.
std::uint64_t cell_key_hash(const CellView& cell, KeyStyle style);
// Whether two cells have equal key texts in the given style (two NULLs are equal here; joins
// skip NULL keys before asking).
bool cell_keys_equal(const CellView& a, const CellView& b, KeyStyle style);

// The same for owned values.
std::uint64_t value_key_hash(const Value& value, KeyStyle style);
bool value_keys_equal(const Value& a, const Value& b, KeyStyle style);

// The group key of an array of `element`s (none: the value itself): equal arrays written
// apart ({1.0} and {1} for NUMERIC) written alike.
Value array_group_key(Value array, std::optional<ValueType> element);

// The group-style hash and equality of a list of values, as one key.
std::uint64_t values_key_hash(std::span<const Value> values);
bool values_keys_equal(std::span<const Value> a, std::span<const Value> b);

// Folds one hash into a running combination.
inline std::uint64_t combine_key_hash(std::uint64_t seed, std::uint64_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace kivdb
