// The builders of the catalog relations, one per relation, grouped by the file that holds
// them. Each builds every row from the live engine and the numbered objects; the caller
// holds the engine lock. catalog_relations.cpp maps relation names to them.
#pragma once

#include "catalog_views/catalog_objects.h"
#include "core/query_result.h"

namespace kivdb {

class Engine;

using CatalogBuilder = QueryResult (*)(Engine& engine, const CatalogObjects& objects);

// pg_relations.cpp: relations, namespaces, databases and what hangs off a relation.
QueryResult pg_namespace_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_class_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_database_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_tables_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_views_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_matviews_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_sequence_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_sequences_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_am_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_tablespace_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_inherits_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_partitioned_table_rows(Engine& engine, const CatalogObjects& objects);

// pg_attributes.cpp: columns, their defaults, types and collations.
QueryResult pg_attribute_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_attrdef_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_type_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_collation_rows(Engine& engine, const CatalogObjects& objects);

// pg_constraints.cpp: indexes, constraints and triggers.
QueryResult pg_index_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_indexes_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_constraint_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_trigger_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_depend_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_rewrite_rows(Engine& engine, const CatalogObjects& objects);

// pg_descriptions.cpp: COMMENT ON descriptions.
QueryResult pg_description_rows(Engine& engine, const CatalogObjects& objects);
// The description of the relation (`column` empty) or of its column; null when none.
const std::string* relation_comment(const Engine& engine, std::string_view relation,
                                    std::string_view column);

// pg_roles.cpp: accounts, memberships and row-security policies.
QueryResult pg_roles_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_user_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_auth_members_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_policy_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_policies_rows(Engine& engine, const CatalogObjects& objects);

// pg_activity.cpp: the sessions.
QueryResult pg_stat_activity_rows(Engine& engine, const CatalogObjects& objects);

// pg_proc.cpp: functions.
QueryResult pg_proc_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_operator_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_language_rows(Engine& engine, const CatalogObjects& objects);
// pg_functions: the stored functions and procedures alone, by name, kind and argument count.
QueryResult pg_functions_rows(Engine& engine, const CatalogObjects& objects);

// pg_publications.cpp: publications and the tables they publish.
QueryResult pg_publication_rows(Engine& engine, const CatalogObjects& objects);
QueryResult pg_publication_tables_rows(Engine& engine, const CatalogObjects& objects);

// The catalog every information schema row names, whatever database is current.
inline constexpr std::string_view kInformationSchemaCatalog = "kivdb";

// information_schema.cpp: the standard information schema.
QueryResult information_schema_tables(Engine& engine, const CatalogObjects& objects);
QueryResult information_schema_table_privileges(Engine& engine, const CatalogObjects& objects);
QueryResult information_schema_columns(Engine& engine, const CatalogObjects& objects);
QueryResult information_schema_schemata(Engine& engine, const CatalogObjects& objects);

// information_schema_constraints.cpp: keys, foreign keys and checks.
QueryResult information_schema_table_constraints(Engine& engine, const CatalogObjects& objects);
QueryResult information_schema_key_column_usage(Engine& engine, const CatalogObjects& objects);
QueryResult information_schema_referential_constraints(Engine& engine,
                                                       const CatalogObjects& objects);
QueryResult information_schema_constraint_column_usage(Engine& engine,
                                                       const CatalogObjects& objects);
QueryResult information_schema_check_constraints(Engine& engine, const CatalogObjects& objects);

}  // namespace kivdb
