// The catalog of views and materialized views: named query texts kept by the Engine.
//
// A view holds only its query text; a query that names it runs that text (query/view_source.h).
// A simple view (one table, no grouping, joins, set operations or aggregates) also records its
// base table, so that INSERT, UPDATE and DELETE through it reach that table (dml/view_dml.h).
// Views name their tables by text: a rename of a table or column they read rewrites the texts
// (schema/view_renames.h), and a drop of one is refused or cascades (schema/view_dependencies.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace kivdb {

struct ViewDef {
    std::string query;                      // the query text as written after AS, trimmed
    std::optional<std::string> base_table;  // simple views only, as written, schema cut off
    std::uint64_t defined_at = 0;           // order of (re)definition; replay follows it
};

struct MaterializedViewDef {
    std::string query;          // as written after AS, trailing ';' removed
    std::string storage_table;  // "_mv_" followed by the view's lower-cased name
};

struct ViewCatalog {
    std::unordered_map<std::string, ViewDef> views;  // keyed by lower-cased name
    std::unordered_map<std::string, MaterializedViewDef> materialized;
    std::uint64_t next_definition = 0;

    // The view of that name (any case), or null.
    const ViewDef* find(std::string_view name) const;
    // Adds or replaces the view `name` (already lower-cased); it becomes the latest defined.
    void define(const std::string& name, std::string query, std::optional<std::string> base_table);
    // The names in the order their current definitions were made.
    std::vector<std::string> names_in_definition_order() const;
};

// The catalog key of a view name as written: lower-cased, any schema prefix cut off, so that
// "public.v" names the view v as it would name the table v.
std::string view_key(std::string_view written);

// The storage table of the materialized view `name` (lower-cased).
std::string materialized_storage_table(std::string_view name);

// The query without parentheses that enclose all of it: "(SELECT 1)" runs as "SELECT 1".
std::string_view unwrap_view_query(std::string_view query);

// Refuses a view query that is not a query: it must begin with SELECT, WITH, VALUES or "(",
// and a WITH query may hold no INSERT, UPDATE, DELETE or MERGE. The error text is the reason.
Status check_view_query(std::string_view query);

// The base table of a simple view over `query`, or nothing: the first word after the outer
// FROM, schema prefix cut off, when the query has no GROUP BY, HAVING, DISTINCT, JOIN, set
// operation, window or aggregate in its select list.
std::optional<std::string> simple_view_base_table(std::string_view query);

}  // namespace kivdb
