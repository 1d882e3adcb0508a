// compat/ owns: Oracle-style administration and feature statements, model tables and the ticket
//           tracker.
//         uses: core/, state/ and the other subsystems, never statement/.
//         used by: the statement road.
//
// Compatibility and extended feature statements: Oracle-style packages, administrative and feature
// statements that the entry hands over whole.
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

// compat/dbms_output.cpp: DBMS_OUTPUT and CLOSE; compat/output_statements.cpp: DBMS_LOCK, the
// migration switch, LISTEN/NOTIFY and workload snapshots
QueryResult dbms_output_put_line(Engine& engine, std::string_view text);
QueryResult dbms_lock_request(Engine& engine, std::string_view text);
QueryResult dbms_lock_release(Engine& engine, std::string_view text);
QueryResult dbms_lock_sleep(Engine& engine, std::string_view text);
QueryResult show_migration_enabled(Engine& engine, std::string_view text);
QueryResult close_statement(Engine& engine, std::string_view text);
QueryResult unlisten_statement(Engine& engine, std::string_view text);
QueryResult listen_statement(Engine& engine, std::string_view text);
QueryResult notify_statement(Engine& engine, std::string_view text);
QueryResult create_workload_snapshot(Engine& engine, std::string_view text);

// compat/pluggable_databases.cpp
QueryResult create_pluggable_database(Engine& engine, std::string_view text);
QueryResult alter_pluggable_database(Engine& engine, std::string_view text);
QueryResult drop_pluggable_database(Engine& engine, std::string_view text);
QueryResult alter_session_set_container(Engine& engine, std::string_view text);
// compat/database_links.cpp and compat/materialized_view_logs.cpp
QueryResult database_link_statement(Engine& engine, std::string_view text);
QueryResult materialized_view_log_statement(Engine& engine, std::string_view text);
// compat/audit_policies.cpp
QueryResult audit_policy_statement(Engine& engine, std::string_view text);
// compat/recycle_bin.cpp: PURGE RECYCLEBIN and FLASHBACK TABLE ... TO BEFORE DROP;
// compat/flashback.cpp: FLASHBACK TABLE ... TO anything else
QueryResult recycle_bin_statement(Engine& engine, std::string_view text);
QueryResult flashback_table_to_timestamp(Engine& engine, std::string_view text);
// compat/ords.cpp, compat/vault_realms.cpp and compat/redaction_policies.cpp
QueryResult exec_ords(Engine& engine, std::string_view text);
QueryResult exec_dbms_macadm(Engine& engine, std::string_view text);
QueryResult exec_dbms_redact(Engine& engine, std::string_view text);
// compat/soda.cpp: SODA collections
QueryResult exec_soda(Engine& engine, std::string_view text);

// compat/tickets.cpp: the ticket tracker
QueryResult create_ticket(Engine& engine, std::string_view text);
QueryResult update_ticket(Engine& engine, std::string_view text);
QueryResult close_ticket(Engine& engine, std::string_view text);
QueryResult show_tickets(Engine& engine, std::string_view upper);
QueryResult show_ticket(Engine& engine, std::string_view text);

// compat/index_features.cpp: full-text and vector indexes
QueryResult create_fulltext_index(Engine& engine, std::string_view text);
QueryResult create_vector_index(Engine& engine, std::string_view text);
QueryResult drop_vector_index(Engine& engine, std::string_view text);

// compat/schemas.cpp and compat/tablespaces.cpp: schemas and tablespaces
QueryResult create_schema(Engine& engine, std::string_view text);
QueryResult drop_schema(Engine& engine, std::string_view text);
QueryResult create_tablespace(Engine& engine, std::string_view text);
QueryResult drop_tablespace(Engine& engine, std::string_view text);
QueryResult alter_tablespace(Engine& engine, std::string_view text);

// compat/models.cpp, compat/model_tables.cpp and compat/security_events.cpp: models, model
// tables and security events
QueryResult create_model_table(Engine& engine, std::string_view text);
QueryResult create_model(Engine& engine, std::string_view text);
QueryResult model_table_insert(Engine& engine, std::string_view text);
QueryResult rollback_model(Engine& engine, std::string_view text);
QueryResult train_model(Engine& engine, std::string_view text);
QueryResult store_model(Engine& engine, std::string_view text);
QueryResult load_model(Engine& engine, std::string_view text);
QueryResult drop_model(Engine& engine, std::string_view text);
QueryResult export_model(Engine& engine, std::string_view text);
QueryResult alter_model(Engine& engine, std::string_view text);
QueryResult confirm_fraud(Engine& engine, std::string_view text);
QueryResult confirm_legitimate(Engine& engine, std::string_view text);
QueryResult verify_contravention(Engine& engine, std::string_view text);

// compat/foreign_data.cpp: restore points, XA, foreign data, publications and subscriptions
QueryResult create_restore_point(Engine& engine, std::string_view text);
QueryResult drop_restore_point(Engine& engine, std::string_view text);
QueryResult xa_start(Engine& engine, std::string_view text);
QueryResult xa_end(Engine& engine, std::string_view text);
QueryResult xa_prepare(Engine& engine, std::string_view text);
QueryResult xa_commit(Engine& engine, std::string_view text);
QueryResult xa_rollback(Engine& engine, std::string_view text);
QueryResult xa_recover(Engine& engine, std::string_view text);
QueryResult create_user_mapping(Engine& engine, std::string_view text);
QueryResult create_server(Engine& engine, std::string_view text);
QueryResult create_foreign_table(Engine& engine, std::string_view text);
QueryResult import_foreign_schema(Engine& engine, std::string_view text);
QueryResult create_publication(Engine& engine, std::string_view text);
QueryResult drop_publication(Engine& engine, std::string_view text);
QueryResult create_subscription(Engine& engine, std::string_view text);
QueryResult drop_subscription(Engine& engine, std::string_view text);
QueryResult alter_publication_or_subscription(Engine& engine, std::string_view text);

// compat/cluster.cpp: high-availability and cluster statements
QueryResult cluster_role_statement(Engine& engine, std::string_view text);
QueryResult escalate_anomaly(Engine& engine, std::string_view text);

// compat/scheduled_jobs.cpp: scheduled jobs; compat/utl_file.cpp: file output
QueryResult create_scheduled_job(Engine& engine, std::string_view text);
QueryResult alter_scheduled_job(Engine& engine, std::string_view text);
QueryResult run_scheduled_job(Engine& engine, std::string_view text);
QueryResult drop_scheduled_job(Engine& engine, std::string_view text);
QueryResult dbms_scheduler_create_job(Engine& engine, std::string_view text);
QueryResult dbms_scheduler_drop_job(Engine& engine, std::string_view text);
QueryResult utl_file_fopen(Engine& engine, std::string_view text);
QueryResult utl_file_put_line(Engine& engine, std::string_view text);
QueryResult utl_file_fclose(Engine& engine, std::string_view text);

// compat/large_objects.cpp: the DBMS_LOB locator calls; compat/lob_text_functions.cpp: its
// text functions
QueryResult dbms_lob_createtemporary(Engine& engine, std::string_view text);
QueryResult dbms_lob_freetemporary(Engine& engine, std::string_view text);
QueryResult dbms_lob_write(Engine& engine, std::string_view text);
QueryResult dbms_lob_read(Engine& engine, std::string_view text);
QueryResult dbms_lob_trim(Engine& engine, std::string_view text);
QueryResult dbms_lob_erase(Engine& engine, std::string_view text);
QueryResult dbms_lob_compare(Engine& engine, std::string_view text);
QueryResult dbms_lob_copy(Engine& engine, std::string_view text);
QueryResult dbms_lob_instr(Engine& engine, std::string_view text);
QueryResult dbms_lob_append(Engine& engine, std::string_view text);
QueryResult dbms_lob_getlength(Engine& engine, std::string_view text);
QueryResult dbms_lob_substr(Engine& engine, std::string_view text);

// compat/statistics.cpp: ANALYZE and DBMS_STATS
QueryResult analyze_table(Engine& engine, std::string_view text);
QueryResult gather_table_stats(Engine& engine, std::string_view text);
QueryResult gather_schema_stats(Engine& engine, std::string_view text);

// compat/package_calls.cpp: data pump, advanced queues, resource manager and replication
QueryResult exec_datapump(Engine& engine, std::string_view text);
QueryResult exec_aq(Engine& engine, std::string_view text);
QueryResult exec_resource_manager(Engine& engine, std::string_view text);
QueryResult exec_replication_package(Engine& engine, std::string_view text);
// compat/property_graphs.cpp: property graphs and graph MATCH
QueryResult create_property_graph(Engine& engine, std::string_view text);
QueryResult drop_property_graph(Engine& engine, std::string_view text);
QueryResult graph_match_query(Engine& engine, std::string_view text);
// compat/editions.cpp and compat/feature_ddl.cpp: editions, spatial indexes, disk groups,
// in-memory marks, sharding and application continuity
QueryResult edition_statement(Engine& engine, std::string_view text);
QueryResult spatial_statement(Engine& engine, std::string_view text);
QueryResult alter_table_inmemory(Engine& engine, std::string_view text);
QueryResult create_sharded_table(Engine& engine, std::string_view text);
QueryResult shard_admin(Engine& engine, std::string_view text);
QueryResult application_continuity(Engine& engine, std::string_view text);
QueryResult diskgroup_statement(Engine& engine, std::string_view text);
// compat/output_statements.cpp, beside SHOW MIGRATION_ENABLED
QueryResult alter_system_migration_enabled(Engine& engine, std::string_view text);

}  // namespace kivdb
