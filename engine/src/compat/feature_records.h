// The records the compatibility statements keep in the Engine: the ticket tracker, which lasts
// (its statements are logged and its list is re-logged over checkpoints), and the memory-only
// records of locks, notifications, snapshots, XA branches, foreign servers, restore points,
// cluster nodes, security escalations, scheduled jobs, UTL_FILE handles and table statistics,
// which a restart forgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivdb {

// NOTIFY keeps this many of the newest payloads per channel, and the workload repository this
// many of the newest snapshots; their ids keep counting.
inline constexpr std::size_t kMaxNotifyPayloads = 1000;
inline constexpr std::size_t kMaxWorkloadSnapshots = 1000;

struct Ticket {
    std::string customer;
    std::string site;
    std::string category;
    std::string priority;
    std::string status;
    std::string subject;
    std::string description;
    std::string assigned_to;
    std::string created_at;  // "YYYY-MM-DD HH:MM:SS" UTC
    std::string updated_at;
    std::string visit_notes;
    std::optional<std::string> resolved_at;
    std::optional<std::string> visit_date;
    std::uint64_t id = 0;
    double hours_spent = 0.0;
    bool visit_required = false;
    bool billable = true;
};

struct TicketTracker {
    std::vector<Ticket> tickets;  // creation order; never removed
    std::uint64_t next_ticket_id = 1;
};

struct WorkloadSnapshot {
    std::uint64_t id = 0;
    std::uint64_t taken_at = 0;  // Unix seconds
    std::uint64_t queries = 0;   // the SELECT count at that moment
    std::uint64_t other = 0;     // the second activity counter (never raised)
};

struct RestorePoint {
    std::string name;  // lower-cased; duplicates allowed
    std::uint64_t created_at = 0;
};

struct ContraventionRecord {
    std::string event_type;
    std::string actor;
    std::string action;
    std::string hash;  // 64 lower-case hex digits
    std::string severity;
    std::uint64_t id = 0;
    std::string status;
};

struct ScheduledJob {
    std::string name;
    std::string sql;
    std::uint64_t interval_seconds = 0;
    std::uint64_t next_run = 0;  // Unix seconds
    bool enabled = true;
};

struct ColumnStats {
    std::string min_text;
    std::string max_text;
    std::uint64_t column_index = 0;
    std::uint64_t distinct_count = 0;
    std::uint64_t null_count = 0;
    std::uint64_t avg_len = 0;
};

struct TableStats {
    std::vector<ColumnStats> column_stats;
    std::uint64_t row_count = 0;
    std::uint64_t avg_row_len = 0;
    std::uint64_t analyzed_at = 0;
};

struct FeatureRecords {
    std::map<std::int64_t, std::string> user_locks;  // DBMS_LOCK id -> holder
    std::vector<std::string> listen_channels;        // lower-cased, no duplicates
    std::map<std::string, std::deque<std::string>> notify_queues;
    bool migration_enabled = true;
    std::deque<WorkloadSnapshot> workload_snapshots;
    std::uint64_t next_snapshot_id = 1;
    // Servers, publications, subscriptions, XA branches and job runs, by key.
    std::map<std::string, std::string> compat_objects;
    std::vector<RestorePoint> restore_points;
    std::vector<std::string> cluster_nodes;
    std::vector<ContraventionRecord> contraventions;
    std::vector<ScheduledJob> scheduled_jobs;
    std::map<std::uint32_t, std::string> utl_file_handles;
    std::uint32_t next_utl_file_handle = 1;
    std::map<std::size_t, TableStats> table_stats;  // by table position
};

}  // namespace kivdb
