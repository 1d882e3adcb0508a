// The input functions of the built-in types (int4in, time_in, …) that pg_type.typinput names
// and pg_proc lists. A call reads its cstring argument as a value of the type, as a cast does.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kivdb {

struct TypeInputFunction {
    std::int64_t type_oid;
    std::int64_t proc_oid;
    std::string_view name;       // PostgreSQL's name, lower case
    std::string_view cast_type;  // what a call casts to; empty for a type with no values
    bool takes_modifier;         // (cstring, oid, int4), else (cstring)
};

// Every input function, in pg_proc's order.
std::span<const TypeInputFunction> type_input_functions();

// The input function named `name` (any case, a pg_catalog prefix allowed); nullptr for none.
const TypeInputFunction* find_type_input_function(std::string_view name);

}  // namespace kivdb
