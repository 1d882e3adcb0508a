// Qualified column references checked against the names a SELECT's FROM list gives its sources.
#pragma once

#include <optional>

#include "core/query_result.h"
#include "query/select_parse.h"

namespace kivdb {

class Engine;

// The refusal of a statement whose clauses (select list, ON, WHERE, GROUP BY, HAVING, ORDER BY,
// DISTINCT ON, and those of its subqueries) qualify a column or a star by a name no source in
// scope goes by: 42P01 "invalid reference to FROM-clause entry" when an alias hides a table of
// that name, "missing FROM-clause entry" otherwise. Run as a subquery, whose outer names the
// statement around it has bound, such a name is an outer column that does not exist (42703).
// Nothing when every qualifier names a source, or a source goes by no name read here.
std::optional<QueryResult> refused_qualifier(Engine& engine, const SelectStatement& stmt);

}  // namespace kivdb
