// The shape of one column definition: a type from the accepted type names, then column
// constraints. CREATE TABLE, ALTER TABLE ADD COLUMN and ALTER COLUMN TYPE read types here, so
// a name that is no type ("type \"x\" does not exist") and words that are no constraint
// ("syntax error at or near ...") are refused alike, before anything changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

struct ColumnType {
    // The type as written, upper-cased, white space folded to single blanks: "VARCHAR(20)",
    // "DOUBLE PRECISION", "NUMERIC(10, 2)", "INT[]".
    std::string text;
    // The stored type: as parse_type_name reads the name and its modifier; ARRAY for arrays.
    ValueType type = ValueType::Text;
    // An array's element type, as parse_type_name reads the name and its modifier.
    ValueType array_element = ValueType::Text;
    // Bytes of the input the type took (leading white space included).
    std::size_t end = 0;
};

// Reads the type that opens `text`: a PostgreSQL type name or alias (multi-word names, a
// modifier such as (20) or (10, 2), WITH/WITHOUT TIME ZONE, interval fields, [] or ARRAY
// suffixes), one of the Oracle- and MySQL-style names the engine also takes (VARCHAR2, NUMBER,
// CLOB, DATETIME, ...), or VECTOR(n) / TENSOR(r, c).
// Errors: "type \"name\" does not exist" (42704) or a syntax error (42601).
Result<ColumnType> read_column_type(std::string_view text);

// The precision and scale a NUMERIC type text declares: NUMERIC(p, s), NUMERIC(p) (scale 0);
// nothing for another type or an unconstrained NUMERIC. Errors (22023): "NUMERIC precision p
// must be between 1 and 1000", "NUMERIC scale s must be between -1000 and 1000".
Result<std::optional<NumericModifier>> declared_numeric_modifier(const ColumnType& type);

// Checks that `text` (what follows a column's type) is a run of column constraints: [CONSTRAINT
// name] NOT NULL, NULL, DEFAULT expr, PRIMARY KEY, UNIQUE, CHECK (...), REFERENCES t [(...)]
// [MATCH ...] [ON DELETE|UPDATE action], GENERATED ..., COLLATE name, [NOT] DEFERRABLE,
// INITIALLY DEFERRED|IMMEDIATE. Anything else is "syntax error at or near \"word\"".
Status check_column_constraints(std::string_view text);

}  // namespace kivdb
