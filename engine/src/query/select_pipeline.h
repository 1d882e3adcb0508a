// The part of a SELECT after its FROM clause, over a relation: WHERE, grouping and HAVING,
// projection, DISTINCT, ORDER BY and the OFFSET / LIMIT window.
#pragma once

#include "core/query_result.h"
#include "query/relation.h"
#include "query/select_parse.h"

namespace kivdb {

class Engine;
class JoinedRelation;

QueryResult run_select_pipeline(Engine& engine, const SelectStatement& stmt, const Relation& rel);

// How many rows passing its WHERE the statement's answer can use: under a LIMIT that each kept
// row fills one by one (nothing grouped, ordered, deduplicated or windowed first), OFFSET +
// LIMIT; else kEveryRow.
std::size_t rows_needed(const SelectStatement& stmt);

// The same over the sources of a FROM list as join_sources joined them: a grouped statement
// takes the rows of a pending join into its groups as they are made; otherwise the join is
// completed first.
QueryResult run_select_pipeline(Engine& engine, const SelectStatement& stmt,
                                JoinedRelation& joined);

}  // namespace kivdb
