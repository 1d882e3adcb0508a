// Re-log writers of the compatibility records that last (see persistence/relog_registry.h):
// they put back over a checkpoint what the checkpoint image does not hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// compat/ticket_text.cpp: one ticket record statement per ticket, in list order.
void relog_tickets(const Engine& engine, std::vector<std::string>& texts);

// compat/schemas.cpp: one CREATE SCHEMA per schema but public (which always exists), with its
// owner and the tables filed under it.
void relog_schemas(const Engine& engine, std::vector<std::string>& texts);

// One CREATE per record, and for audit policies the AUDIT / NOAUDIT that leaves each as it was:
// compat/pluggable_databases.cpp (after the accounts, so that a PDB finds its administrator),
// compat/database_links.cpp, compat/materialized_view_logs.cpp, compat/audit_policies.cpp,
// compat/vault_realms.cpp and compat/redaction_policies.cpp.
void relog_pluggable_databases(const Engine& engine, std::vector<std::string>& texts);
void relog_database_links(const Engine& engine, std::vector<std::string>& texts);
void relog_materialized_view_logs(const Engine& engine, std::vector<std::string>& texts);
void relog_audit_policies(const Engine& engine, std::vector<std::string>& texts);
void relog_vault_realms(const Engine& engine, std::vector<std::string>& texts);
void relog_redaction_policies(const Engine& engine, std::vector<std::string>& texts);
// compat/property_graphs.cpp: each graph's CREATE statement as it was made.
void relog_property_graphs(const Engine& engine, std::vector<std::string>& texts);

// compat/editions.cpp: one CREATE EDITION ... AS CHILD OF per edition but the built-in one.
void relog_editions(const Engine& engine, std::vector<std::string>& texts);

// compat/feature_ddl.cpp: the spatial indexes, the disk groups and, for each sharded table
// that lives, "SHARDED TABLE name SHARDS n ON key": a record only replay runs, since the
// checkpoint already holds the table that CREATE SHARDED TABLE would make.
void relog_feature_ddl(const Engine& engine, std::vector<std::string>& texts);

// Whether `keys` (upper-cased) is a sharded table's re-logged record.
bool is_sharded_table_record(std::string_view keys);
// Replays "SHARDED TABLE name SHARDS n ON key": the table's shard record, as it was made.
QueryResult replay_sharded_table_record(Engine& engine, std::string_view text);

}  // namespace kivdb
