// Foreign column types mapped to this engine's type names, and the fields of a PostgreSQL COPY
// text-format row turned into SQL literals. Both mappings are coarse: sizes, precisions, array
// markers and modifiers are dropped; what has no counterpart becomes TEXT. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

// Only the base name decides: trimmed, upper-cased, the part before the first '(' trimmed.
// Results: INTEGER, BIGINT, SMALLINT, SERIAL, NUMERIC, REAL, DOUBLE PRECISION, BOOLEAN, DATE,
// TIMESTAMP, TIMESTAMPTZ, TEXT. Floating-point types keep their binary precision (the engine's
// NUMERIC holds two decimals, which would round their values).
std::string_view map_pg_type(std::string_view type);
std::string_view map_mysql_type(std::string_view type);

// The value of a COPY field with its backslash escapes read (\t, \n, \\, octal and \x hex
// bytes, and a backslash before any other character standing for that character).
std::string decode_copy_field(std::string_view field);

// One COPY field as a literal: \N is NULL, t and f are TRUE and FALSE, a number written with
// digits stays bare, anything else (inf and nan too) is its decoded value as a quoted text.
std::string copy_field_literal(std::string_view field);

// The same for a column known to hold text, dates or times: every value but \N is quoted, so a
// text such as 007 or t keeps what it says.
std::string copy_text_field_literal(std::string_view field);

// Whether a text goes into a statement as a bare number: a 64-bit integer or a float literal
// written with digits (inf and nan are names to SQL).
bool reads_as_bare_number(std::string_view text);

// Whether an engine type name from the mappers holds its values as quoted literals.
bool is_quoted_type(std::string_view engine_type);

}  // namespace kivdb
