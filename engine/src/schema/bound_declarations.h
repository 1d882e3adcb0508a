// The texts a declaration keeps, bound when it is made (expr/declared_literals.h): a column
// default and a view query, whose scope the declaration itself names.
#pragma once

#include <string>
#include <string_view>

#include "core/table_store.h"

namespace kivdb {

// A column default as it is kept: a plain value of a DATE, TIMESTAMP or TIMESTAMPTZ column
// settled in the column's type ("04/03/2026" under DMY is kept as "2026-03-04"); any other text
// (an expression, a cast) with its date and time literals bound over `table`.
std::string bound_default_text(const TableDef& table, const ColumnDef& column,
                               std::string_view text);

// A view's query with its date and time literals bound over the columns of the tables it names
// (a column name two of them share reads as the first's).
std::string bound_view_query(const TableStore& store, std::string_view query);

}  // namespace kivdb
