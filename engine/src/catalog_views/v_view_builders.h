// The builders of the V$ views, one per view, grouped by the file that holds them; each reads
// the live engine and its shared instance record and changes nothing. v_view_names.cpp maps the
// names written in FROM to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

using VViewBuilder = QueryResult (*)(const Engine& engine);

// A number cell.
inline std::string v_num(std::uint64_t value) { return std::to_string(value); }

// v_session_views.cpp: sessions, statements, locks, transactions.
QueryResult v_session(const Engine& engine);
QueryResult v_process(const Engine& engine);
QueryResult v_sql_plan(const Engine& engine);
QueryResult v_sql_monitor(const Engine& engine);
QueryResult v_sql(const Engine& engine);
QueryResult v_top_sql(const Engine& engine);
QueryResult v_locked_object(const Engine& engine);
QueryResult v_lock(const Engine& engine);
QueryResult v_transaction(const Engine& engine);
QueryResult v_active_session_history(const Engine& engine);

// v_statistics_views.cpp: statistics, parameters, snapshots, waits, memory, the machine.
QueryResult v_sesstat(const Engine& engine);
QueryResult v_sysstat(const Engine& engine);
QueryResult v_parameter(const Engine& engine);
QueryResult v_awr_snapshot(const Engine& engine);
QueryResult v_system_event(const Engine& engine);
QueryResult v_osstat(const Engine& engine);
QueryResult v_sga(const Engine& engine);
QueryResult v_pgastat(const Engine& engine);

// v_storage_views.cpp: the instance, tablespaces, data files and logs.
QueryResult v_instance(const Engine& engine);
QueryResult v_tablespace(const Engine& engine);
QueryResult v_datafile(const Engine& engine);
QueryResult v_tempfile(const Engine& engine);
QueryResult v_log(const Engine& engine);
QueryResult v_archive_log(const Engine& engine);
QueryResult v_filestat(const Engine& engine);
QueryResult v_segment_statistics(const Engine& engine);

// v_cluster_views.cpp: cluster, replication, encryption, protected columns, containers,
// in-memory store and resource management.
QueryResult v_dataguard_config(const Engine& engine);
QueryResult v_raft_state(const Engine& engine);
QueryResult v_cluster_members(const Engine& engine);
QueryResult v_kivgate_status(const Engine& engine);
QueryResult v_kivgate_lag(const Engine& engine);
QueryResult v_kivgate_conflicts(const Engine& engine);
QueryResult v_kivgate_trail(const Engine& engine);
QueryResult v_kivgate_errors(const Engine& engine);
QueryResult v_kivgate_discards(const Engine& engine);
QueryResult v_kivgate_heartbeat(const Engine& engine);
QueryResult v_kivgate_alerts(const Engine& engine);
QueryResult v_kivgate_pump(const Engine& engine);
QueryResult v_encryption_wallet(const Engine& engine);
QueryResult v_encrypted_tablespace(const Engine& engine);
QueryResult v_dna_protected(const Engine& engine);
QueryResult v_dna_tamper_events(const Engine& engine);
QueryResult v_encrypted_columns(const Engine& engine);
QueryResult v_pdbs(const Engine& engine);
QueryResult v_im_column_level(const Engine& engine);
QueryResult v_rsrc_plan(const Engine& engine);
QueryResult v_rsrc_consumer_group(const Engine& engine);
QueryResult v_rsrc_session_info(const Engine& engine);

// v_feature_views.cpp: the labelled views, every column lower-case text.
QueryResult v_kivgate_processes(const Engine& engine);
QueryResult v_im_segments(const Engine& engine);
QueryResult v_datapump_job(const Engine& engine);
QueryResult v_asm_diskgroup(const Engine& engine);
QueryResult v_aq_queues(const Engine& engine);
QueryResult v_graph(const Engine& engine);
QueryResult v_resource_plan(const Engine& engine);
QueryResult v_shard(const Engine& engine);

}  // namespace kivdb
