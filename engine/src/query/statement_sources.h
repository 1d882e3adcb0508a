// FROM items that are no stored table: a CTE of a running statement, a generate_series call
// and the engine's own relations; and the check that a derived table is a query.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"
#include "query/join_parse.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

// Nothing when the source is a stored table, a view or a derived table that is a query
// without column aliases (the caller loads those). Otherwise the source's rows, named by its
// column aliases where it has them, or its error: a derived table that is
// no query ("a subquery in FROM must be a query (SELECT, VALUES or WITH)"), a series whose
// step is 0 ("ERROR: step size cannot be zero") or that holds more than 10,000,000 values,
// an unknown table function.
std::optional<Result<Relation>> load_statement_source(Engine& engine, const JoinSource& source);

// Leaves a catalog relation's tableoid column out of a plain star, as PostgreSQL leaves out
// its system columns.
void hide_catalog_system_columns(Relation& rel);

// The one source of a FROM clause that a form reading a single relation takes (CONNECT BY,
// PIVOT): its rows, or the FROM list's error, or "{form}: joins are not supported".
Result<Relation> load_single_source(Engine& engine, std::string_view from, std::string_view form);

}  // namespace kivdb
