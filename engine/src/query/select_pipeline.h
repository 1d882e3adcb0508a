// The part of a SELECT after its FROM clause, over a relation: WHERE, grouping and HAVING,
// projection, DISTINCT, ORDER BY and the OFFSET / LIMIT window.
#pragma once

#include "core/query_result.h"
#include "query/relation.h"
#include "query/select_parse.h"

namespace kivdb {

class Engine;

QueryResult run_select_pipeline(Engine& engine, const SelectStatement& stmt, const Relation& rel);

}  // namespace kivdb
