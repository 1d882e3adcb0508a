// schema/ owns: tables, constraints, indexes, views, sequences, triggers, partitions, users,
//           privileges and their catalogs.
//         uses: core/, state/, expr/ and the other subsystems' headers, never statement/.
//         used by: the statement road, dml/, query/ and persistence/ (re-log writers).
//
// Schema definition and access control: the statement handlers of tables, views, indexes, triggers,
// sequences, policies, databases, users and privileges.
//
// Every statement handler of this subsystem, grouped by the file that holds it. Each takes
// the engine (the caller holds the engine lock) and the normalised statement text T, or its
// upper-cased copy U where the parameter is named `upper`, and answers the statement
// completely; failures travel in the QueryResult. The dispatch table names them.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// schema/create_table.cpp: CREATE TABLE
QueryResult create_table(Engine& engine, std::string_view text);
QueryResult create_table_as_select(Engine& engine, std::string_view text);

// schema/drop_table.cpp: DROP TABLE, TRUNCATE and VACUUM
QueryResult drop_table(Engine& engine, std::string_view text);
QueryResult truncate_table(Engine& engine, std::string_view text);
QueryResult vacuum_tables(Engine& engine, std::string_view text);

// schema/alter_table.cpp: ALTER TABLE
QueryResult alter_table(Engine& engine, std::string_view text);

// schema/column_visibility.cpp: invisible and unused columns
QueryResult alter_column_visibility(Engine& engine, std::string_view text);
QueryResult alter_table_unused_columns(Engine& engine, std::string_view text);

// schema/ownership.cpp: ALTER … OWNER TO (accepted for objects that exist and recorded nowhere:
// one principal owns every object), ALTER SEQUENCE … OWNED BY and COMMENT ON (kept, see
// schema/object_links.h). The recognisers take the statement's upper-cased keys.
bool is_alter_owner(std::string_view upper);
QueryResult alter_owner(Engine& engine, std::string_view text);
bool is_sequence_owned_by(std::string_view upper);
QueryResult alter_sequence_owned_by(Engine& engine, std::string_view text);
QueryResult comment_on(Engine& engine, std::string_view text);

// schema/views.cpp: views
QueryResult create_view(Engine& engine, std::string_view text);
QueryResult drop_view(Engine& engine, std::string_view text);

// schema/materialized_views.cpp: materialized views
QueryResult create_materialized_view(Engine& engine, std::string_view text);
QueryResult refresh_materialized_view(Engine& engine, std::string_view text);
QueryResult drop_materialized_view(Engine& engine, std::string_view text);

// schema/indexes.cpp: indexes
QueryResult create_index(Engine& engine, std::string_view text);
QueryResult drop_index(Engine& engine, std::string_view text);
QueryResult alter_index_rebuild(Engine& engine, std::string_view text);

// schema/triggers.cpp: triggers
QueryResult create_trigger(Engine& engine, std::string_view text);
QueryResult drop_trigger(Engine& engine, std::string_view text);

// schema/sequences.cpp: sequences
QueryResult create_sequence(Engine& engine, std::string_view text);
QueryResult drop_sequence(Engine& engine, std::string_view text);
QueryResult alter_sequence(Engine& engine, std::string_view text);

// schema/row_security.cpp: row-level security policies
QueryResult enable_row_level_security(Engine& engine, std::string_view text);
QueryResult create_policy(Engine& engine, std::string_view text);
QueryResult drop_policy(Engine& engine, std::string_view text);
QueryResult exec_dbms_rls(Engine& engine, std::string_view text);

// schema/users.cpp: users and roles
QueryResult create_user(Engine& engine, std::string_view text);
QueryResult drop_user(Engine& engine, std::string_view text);
QueryResult alter_user(Engine& engine, std::string_view text);
QueryResult list_users(Engine& engine);

// schema/databases.cpp: CREATE/DROP DATABASE, USE and the database list (\l)
QueryResult create_database_statement(Engine& engine, std::string_view text);
QueryResult drop_database_statement(Engine& engine, std::string_view text);
QueryResult use_database_statement(Engine& engine, std::string_view text);
QueryResult list_databases(Engine& engine);

// schema/privileges.cpp: privileges
QueryResult grant_privilege(Engine& engine, std::string_view text);
QueryResult revoke_privilege(Engine& engine, std::string_view text);

}  // namespace kivdb
