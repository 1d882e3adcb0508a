// SELECT without FROM: one row computed from the select list alone.
#pragma once

#include <string>
#include <string_view>

#include "core/query_result.h"
#include "state/engine.h"

namespace kivdb {

// Answers "SELECT <items>" (the statement text begins with SELECT). A lone integer answers an
// int4 column "?column?", a lone quoted literal a text column; otherwise one text column per
// item, named by its alias or "?column?". An item that evaluates to an error text, or calls a
// function that does not exist, fails the whole statement. Runs nested statements (scalar
// subqueries, EXISTS) through execute_sql on the same engine.
QueryResult eval_select_without_from(Engine& engine, std::string_view statement);

// First cell of the first row of a SELECT run through execute_sql, or kNullCell when it fails
// or returns no row.
std::string run_scalar_subquery(Engine& engine, std::string_view statement);

}  // namespace kivdb
