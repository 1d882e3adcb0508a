// PostgreSQL's array types: the OID of each array type beside the OID of its element type.
#pragma once

#include <cstdint>
#include <optional>

#include "core/value.h"

namespace kivdb {

// PostgreSQL's element type of an array type OID (int2[] -> int2); 0 for no array type known.
std::int32_t array_element_oid(std::int32_t array_oid);
// The array type OID of an element type OID (int2 -> int2[]); 0 for none known.
std::int32_t array_oid_of_element(std::int32_t element_oid);
// The value type an array type's elements are kept as (integer[] -> Integer); Text for a type
// the engine keeps as text.
ValueType array_element_value_type(std::int32_t array_oid);
// The same for an OID that may be no array type's: nullopt then.
std::optional<ValueType> array_element_value_type_of(std::int32_t oid);

}  // namespace kivdb
