// Query routing: which executor answers EXPLAIN, WITH, SELECT and SHOW. Their answers are
// returned as they are: not logged, not undone, never cut by the result-row cap.
#pragma once

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

class Engine;

// Every statement whose U starts "SELECT": V$ views, then set operations, then the SELECT
// executor.
QueryResult route_select(Engine& engine, const Statement& statement);

// A statement that begins with "(": a set operation over parenthesised branches, or one
// parenthesised query. Anything else is refused as unsupported.
QueryResult route_parenthesised_query(Engine& engine, const Statement& statement);

}  // namespace kivdb
