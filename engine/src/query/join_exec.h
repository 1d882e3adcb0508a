// The join executor: the FROM list's sources loaded (tables read in place, subqueries run)
// and joined left to right into one relation of joined rows.
#pragma once

#include <string_view>

#include "core/query_result.h"
#include "core/result.h"
#include "query/join_parse.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

// A relation over the rows of a statement's result, its columns named as the result's and
// qualified by `alias`; the cell kNullCell reads as NULL.
Relation derived_relation(const QueryResult& r, std::string_view alias);

// Loads one source: a stored table, else a view (query/view_source.h), else the error
// "Table '{}' not found"; or a derived table whose statement runs through execute_sql.
Result<Relation> load_source(Engine& engine, const JoinSource& source);

// Joins the sources. Equalities between a column of the rows so far and a column of the next
// source (in ON, USING, or for comma and CROSS joins in `where`) join by hash; every other
// condition is checked on each candidate pair as written.
Result<Relation> join_from_list(Engine& engine, const FromList& list, std::string_view where);

}  // namespace kivdb
