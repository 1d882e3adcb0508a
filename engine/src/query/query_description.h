// The result columns of a query read from its text and the schema, without running it: names
// as the query would give them and the type each column is declared as.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

// A relation without rows, with the type OID each column is sent as where it is no plain
// mapping of its value type (a catalog's name, oid and char columns); 0 otherwise.
struct DescribedRelation {
    Relation rel;
    std::vector<std::int32_t> oids;  // parallel to rel.columns
};

// The columns of a SELECT, VALUES or WITH query, of a set operation (the first branch's names,
// the widest type of each column over the branches), over stored tables, views, CTEs,
// subqueries, catalog and engine relations and table functions in FROM, joined or grouped, of
// CONNECT BY, PIVOT and UNPIVOT. A column whose type the text does not tell is TEXT. nullopt
// when the columns cannot be told without running the query (a catalog relation the engine
// does not model, a LATERAL source, an unknown name). A USING or NATURAL join shows each key
// column once, first. Reads the schema and the definitions only: builds no rows, runs nothing.
std::optional<std::vector<ResultColumn>> describe_query_columns(Engine& engine,
                                                                std::string_view text);

// The relation the FROM list of a SELECT (or of a WITH query's main SELECT) reads, without
// rows: its sources' columns in order with their declared types and OIDs. nullopt as above.
std::optional<DescribedRelation> describe_from_relation(Engine& engine, std::string_view text);

// The columns of a select list (a RETURNING list) over the relation `rel`.
std::optional<std::vector<ResultColumn>> describe_select_list(Engine& engine, std::string_view list,
                                                              const Relation& rel);

}  // namespace kivdb
