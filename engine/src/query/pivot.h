// PIVOT and UNPIVOT: FROM source PIVOT (agg(arg) FOR column IN (values)) and
// FROM source UNPIVOT (value FOR name IN (columns)) become relations that the statement's
// select list, WHERE and ORDER BY then read as a table.
#pragma once

#include <string_view>

#include "core/query_result.h"
#include "core/result.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

// Whether the FROM clause of the SELECT `text` holds a top-level PIVOT or UNPIVOT.
bool has_pivot_clause(std::string_view text);

// The source a FROM clause with PIVOT or UNPIVOT reads: the text before the keyword.
Result<std::string> pivot_source(std::string_view from);

// The relation the clause makes of `source`, for a source without rows its columns alone:
// what a Describe reports without aggregating anything.
Result<Relation> pivot_columns(std::string_view from, const Relation& source);

// Answers a SELECT whose FROM clause holds PIVOT or UNPIVOT.
QueryResult execute_pivot_select(Engine& engine, std::string_view text);

}  // namespace kivdb
