// Result column typing: names of unaliased items and the declared type of each result
// column, chosen so that every cell of the column reads as that type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/array_types.h"  // array_element_oid, array_oid_of_element
#include "core/query_result.h"
#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

class Engine;

// PostgreSQL's name for an unaliased item: a column's own name, a call's function name in
// lower case ("count", "coalesce"), "case" for CASE, else "?column?".
std::string default_item_name(std::string_view expression);

// What a trailing subscript subscripts ("c.conkey" of "c.conkey[1]"); nothing when the
// expression does not end in one.
std::optional<std::string_view> subscript_base(std::string_view expression);

// The OID of a PostgreSQL type name ("integer", "text[]", "name", "anyelement"): pseudo-types
// and the types the engine keeps as another type too; text's for a name it does not know.
std::int32_t type_name_oid(std::string_view name);

// The column of a result whose cells come from expressions: the narrowest of INTEGER, BIGINT,
// NUMERIC, DOUBLE PRECISION, BOOLEAN and TEXT that every non-NULL cell of column `index`
// reads as. Boolean words are rewritten to "t" / "f" as PostgreSQL sends them.
ResultColumn typed_expression_column(std::string name, std::vector<ResultRow>& rows,
                                     std::size_t index);

// A result column of a declared type.
ResultColumn declared_column(std::string name, ValueType type);
// A result column that reads a stored column as it is: its type and declared modifier.
ResultColumn stored_column(std::string name, const ColumnDef& column);
// stored_column for the column at `column` of the stored table at store position `table`,
// naming that table and column as its source.
ResultColumn table_column(const Engine& engine, std::string name, std::size_t table,
                          std::size_t column);
// Names the column at `column` of the stored table at `table` as the source of `out`.
void name_source(const Engine& engine, ResultColumn& out, std::size_t table, std::size_t column);

}  // namespace kivdb
