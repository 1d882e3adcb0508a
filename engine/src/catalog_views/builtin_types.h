// PostgreSQL's built-in types that this server's values and catalogs use, with PostgreSQL's
// OIDs: the rows of pg_type (each type and its array type), the names format_type and regtype
// print, and the names regtype reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivdb {

struct BuiltinType {
    std::int64_t oid;
    std::string_view name;      // typname
    std::string_view sql_name;  // as format_type and regtype print it
    std::int64_t length;        // typlen
    char category;              // typcategory; 'P' a pseudo-type
    char align;                 // typalign
    char storage;               // typstorage
    std::int64_t collation;     // typcollation
    std::int64_t element;       // typelem: the element of a vector type (int2vector -> int2)
    std::int64_t array;         // typarray: its array type, 0 for none
};

// The input function of every array type, as pg_type.typinput names it and pg_proc lists it.
inline constexpr std::int64_t kArrayInputOid = 750;
inline constexpr std::string_view kArrayInputName = "array_in";

// The types other than array types, in OID order.
std::span<const BuiltinType> builtin_types();

// The type (not an array type) of this OID; nullptr for none.
const BuiltinType* builtin_type(std::int64_t oid);

// The element type of the array type of this OID; nullptr when it is no array type listed.
const BuiltinType* builtin_array_element(std::int64_t array_oid);

// The name format_type gives a type without a modifier ("integer", "character varying[]");
// nothing for an OID no built-in type has.
std::optional<std::string> builtin_type_sql_name(std::int64_t oid);

// The OID of the type a name written as regtype input names: a type's own name (int4, _int4,
// "char"), its SQL name or an alias (integer, character varying, timestamp with time zone,
// decimal), any modifier ignored, [] for its array type, a pg_catalog prefix allowed; nothing
// for no built-in type.
std::optional<std::int64_t> builtin_type_oid_of_name(std::string_view written);

}  // namespace kivdb
