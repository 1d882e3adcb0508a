// The input function pg_type.typinput names for each built-in type, listed in pg_proc.
#pragma once

#include <cstdint>

namespace kivdb {

// The pg_proc OID of the input function of the type with this OID ("array_in" for an array
// type), or 0 for a type without one.
std::int64_t type_input_function_oid(std::int64_t type_oid, bool is_array);

}  // namespace kivdb
