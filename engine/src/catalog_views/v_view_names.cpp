// The V$ name families and the order in which a written name is tested against them.
#include "catalog_views/v_view_names.h"

#include <string>

#include "catalog_views/dictionary_views.h"
#include "core/text_util.h"
#include "core/volatile_draws.h"

namespace kivdb {

namespace {

// Fragments naming the V$ families; each also matches longer names (V$SQL matches V$SQLAREA).
constexpr std::string_view kVFamilies[] = {
    "V$SESSION",      "V$PROCESS",  "V$SQL",        "V$LOCK",      "V$SYSSTAT",
    "V$SYSTEM_EVENT", "V$OSSTAT",   "V$SGA",        "V$PGASTAT",   "V$INSTANCE",
    "V$TABLESPACE",   "V$DATAFILE", "V$TEMPFILE",   "V$LOG",       "V$ARCHIVE_LOG",
    "V$FILESTAT",     "V$SEGMENT",  "V$PARAMETER",  "V$AWR",       "V$ACTIVE_SESSION",
    "V$WAIT_EVENT",   "V$TOP_SQL",  "V$ENCRYPTION", "V$ENCRYPTED", "V$DNA",
    "V$RAFT",         "V$CLUSTER",  "V$PDBS",       "V$IM_",       "V$DATAGUARD",
    "V$KIVGATE",      "V$RSRC",     "V$DATAPUMP",   "V$ASM",       "V$AQ_",
    "V$GRAPH",        "V$SHARD",    "V$RESOURCE",  "V$TRANSACTION", "V$SESSTAT"};

// A name picks the first row it contains `name` or `also` of, unless it contains `unless`.
struct VViewTest {
    std::string_view name;
    std::string_view also;
    std::string_view unless;
    std::string_view label;
    VViewBuilder build;
};

constexpr VViewTest kVViews[] = {
    {"V$SESSION", "", "V$SESSION_HISTORY", "", v_session},
    {"V$PROCESS", "", "", "", v_process},
    {"V$SQL_PLAN", "", "", "", v_sql_plan},
    {"V$SQL_MONITOR", "", "", "", v_sql_monitor},
    {"V$SQL", "", "", "", v_sql},
    {"V$LOCKED_OBJECT", "", "", "", v_locked_object},
    {"V$LOCK", "", "", "", v_lock},
    {"V$TRANSACTION", "", "", "", v_transaction},
    {"V$SESSTAT", "", "", "", v_sesstat},
    {"V$SYSSTAT", "", "", "", v_sysstat},
    {"V$PARAMETER", "", "", "", v_parameter},
    {"V$AWR_SNAPSHOT", "", "", "", v_awr_snapshot},
    {"V$ACTIVE_SESSION_HISTORY", "", "", "", v_active_session_history},
    {"V$TOP_SQL", "", "", "", v_top_sql},
    {"V$SYSTEM_EVENT", "V$WAIT_EVENTS", "", "", v_system_event},
    {"V$OSSTAT", "", "", "", v_osstat},
    {"V$SGA", "", "", "", v_sga},
    {"V$PGASTAT", "", "", "", v_pgastat},
    {"V$INSTANCE", "", "", "", v_instance},
    {"V$TABLESPACE", "", "", "", v_tablespace},
    {"V$DATAFILE", "", "", "", v_datafile},
    {"V$TEMPFILE", "", "", "", v_tempfile},
    {"V$LOG", "", "V$LOG_HISTORY", "", v_log},
    {"V$ARCHIVE_LOG", "", "", "", v_archive_log},
    {"V$FILESTAT", "", "", "", v_filestat},
    {"V$SEGMENT_STATISTICS", "", "", "", v_segment_statistics},
    {"V$DATAGUARD_CONFIG", "V$DATAGUARD_STATUS", "", "", v_dataguard_config},
    {"V$RAFT_STATE", "", "", "", v_raft_state},
    {"V$CLUSTER_MEMBERS", "", "", "", v_cluster_members},
    {"V$KIVGATE_STATUS", "", "", "", v_kivgate_status},
    {"V$KIVGATE_LAG", "", "", "", v_kivgate_lag},
    {"V$KIVGATE_CONFLICTS", "", "", "", v_kivgate_conflicts},
    {"V$KIVGATE_TRAIL", "", "", "", v_kivgate_trail},
    {"V$KIVGATE_ERRORS", "", "", "", v_kivgate_errors},
    {"V$KIVGATE_DISCARDS", "", "", "", v_kivgate_discards},
    {"V$KIVGATE_HEARTBEAT", "", "", "", v_kivgate_heartbeat},
    {"V$KIVGATE_ALERTS", "", "", "", v_kivgate_alerts},
    {"V$KIVGATE_PUMP", "", "", "", v_kivgate_pump},
    {"V$ENCRYPTION_WALLET", "", "", "", v_encryption_wallet},
    {"V$ENCRYPTED_TABLESPACE", "", "", "", v_encrypted_tablespace},
    {"V$DNA_PROTECTED", "", "", "", v_dna_protected},
    {"V$DNA_TAMPER_EVENTS", "", "", "", v_dna_tamper_events},
    {"V$ENCRYPTED_COLUMNS", "", "", "", v_encrypted_columns},
    {"V$PDBS", "", "", "", v_pdbs},
    {"V$IM_COLUMN_LEVEL", "", "", "", v_im_column_level},
    {"V$RSRC_PLAN", "", "", "", v_rsrc_plan},
    {"V$RSRC_CONSUMER_GROUP", "", "", "", v_rsrc_consumer_group},
    {"V$RSRC_SESSION_INFO", "", "", "", v_rsrc_session_info},
    {"V$KIVGATE_EXTRACT", "V$KIVGATE_REPLICAT", "", "V$KIVGATE", v_kivgate_processes},
    {"V$IM_SEGMENTS", "", "", "V$IM_SEGMENTS", v_im_segments},
    {"V$DATAPUMP_JOB", "", "", "V$DATAPUMP_JOB", v_datapump_job},
    {"V$ASM_DISKGROUP", "", "", "V$ASM_DISKGROUP", v_asm_diskgroup},
    {"V$AQ_", "", "", "V$AQ_QUEUES", v_aq_queues},
    {"V$GRAPH", "", "", "V$GRAPH", v_graph},
    {"V$RESOURCE_PLAN", "", "", "V$RESOURCE_PLAN", v_resource_plan},
    {"V$SHARD", "", "", "V$SHARD", v_shard},
};

bool contains_text(std::string_view text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string_view::npos;
}

bool is_routed(std::string_view upper) {
    for (std::string_view family : kVFamilies) {
        if (contains_text(upper, family)) return true;
    }
    return false;
}

}  // namespace

VViewPick pick_v_view(std::string_view name) {
    const std::string upper = to_upper_ascii(name);
    if (!is_routed(upper)) return {};
    for (const VViewTest& test : kVViews) {
        if ((contains_text(upper, test.name) || contains_text(upper, test.also)) &&
            !contains_text(upper, test.unless)) {
            return {VViewMatch::View, test.name, test.label, test.build};
        }
    }
    return {VViewMatch::Unknown, {}, {}, nullptr};
}

std::optional<QueryResult> performance_view_rows(const Engine& engine, std::string_view name) {
    const VViewPick pick = pick_v_view(name);
    switch (pick.match) {
        case VViewMatch::View:
            // Every V$ view reads the running server, which a replay of the log does not see.
            note_server_state_read();
            return pick.build(engine);
        case VViewMatch::Unknown:
            return QueryResult::error("Unknown V$ view");
        case VViewMatch::NotRouted:
            break;
    }
    return std::nullopt;
}

std::string_view performance_view_label(std::string_view name) { return pick_v_view(name).label; }

}  // namespace kivdb
