// Catalog relations as row sources: pg_catalog and information_schema relations named in a
// FROM clause are built here from the live engine, and the ordinary SELECT pipeline joins,
// filters, projects and orders them like any table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// The columns and rows of the catalog relation `name` (any case) written with the schema
// prefix `schema` ("" when unqualified), or nothing when the name is no catalog relation the
// engine keeps (the caller then answers that the relation does not exist). The caller holds the engine lock; only nested reads of views run.
std::optional<QueryResult> catalog_relation_rows(Engine& engine, std::string_view schema,
                                                 std::string_view name);

// The columns of that relation without building its rows: what a Describe reports. Reads no
// catalog object and runs nothing.
std::optional<std::vector<ResultColumn>> catalog_relation_columns(Engine& engine,
                                                                  std::string_view schema,
                                                                  std::string_view name);

// The rows of the catalog table function `name` (schema prefix removed, any case) called
// with the written `arguments`, or nothing when no catalog function has that name:
// pg_partition_ancestors(rel) gives column "relid" with the relation, then its ancestors.
std::optional<QueryResult> catalog_table_function(Engine& engine, std::string_view name,
                                                  std::string_view arguments);

// The columns of the catalog table function `name`, or nothing when no catalog function has
// that name.
std::optional<std::vector<ResultColumn>> catalog_table_function_columns(std::string_view name);

// Whether the name is one of PostgreSQL's own pg_catalog or information_schema relations that
// the engine does not keep (pg_stat_user_tables, information_schema.views ...). A SELECT
// reading only such relations answers the one column "?" and no rows whatever it selects; a
// name PostgreSQL does not have either is no relation at all.
bool is_unmodelled_catalog_relation(Engine& engine, std::string_view schema,
                                    std::string_view name);

// The answer to such a SELECT.
QueryResult unmodelled_catalog_answer();

// The regproc and regprocedure columns of a result as PostgreSQL prints them: each function
// OID as the function's name. The statement's exit calls it on what a client receives; inside
// a statement the OIDs compare with pg_proc.oid.
void name_function_references(QueryResult& result);

// PostgreSQL's fixed OID of the catalog relation `name` (any case), or nothing.
std::optional<std::int64_t> catalog_relation_oid(std::string_view name);

// The system column each pg_catalog relation with a fixed OID carries after its own: that
// OID, as pg_dump reads it. A plain star leaves it out, as PostgreSQL's does.
inline constexpr std::string_view kTableOidColumn = "tableoid";

}  // namespace kivdb
