// The records the compatibility statements keep in the Engine: the ticket tracker and the feature
// catalog, which last (their statements are logged and their records re-logged over
// checkpoints), and the memory-only records of locks, notifications, snapshots, XA branches,
// foreign servers, restore points, cluster nodes, security events, scheduled jobs, UTL_FILE
// handles, table statistics, models, index definitions and the package registries, which a
// restart forgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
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

// CREATE MODEL fills (type, source table, target column); CREATE MODEL TABLE (input shape,
// output shape, layer kind). EXPORT MODEL reports the first text as the type.
struct ModelTable {
    std::string type;
    std::string source;
    std::string target;
    std::uint64_t version = 0;
};

// A stored model version, or a training event: the model's version after it.
struct ModelEvent {
    std::string model;
    std::uint64_t version = 0;
    std::uint64_t at = 0;  // Unix seconds
};

// The training history keeps this many of the newest events.
inline constexpr std::size_t kMaxTrainingEvents = 10000;

struct ModelRecords {
    std::map<std::string, ModelTable> models;  // by lower-cased name
    std::vector<ModelEvent> versions;          // in the order stored
    std::deque<ModelEvent> training_history;
};

struct VectorIndexDef {
    std::string name;
    std::string table;
    std::string column;
    std::string method;  // "HNSW", "IVF" or "FLAT"
};

struct FulltextIndexDef {
    std::string name;
    std::string table;
    std::string columns;  // as written between the parentheses, lower-cased
};

struct ReplicationProcess {
    std::string kind;   // "EXTRACT" or "REPLICAT"
    std::string state;  // "STOPPED" or "RUNNING"
    std::string trail;
};

struct DatapumpJob {
    std::string mode;
    std::string state;  // "DEFINING", "EXECUTING" or "STOPPED"
};

struct PlanDirective {
    std::string group;
    std::uint32_t cpu = 0;
};

struct QueueDef {
    std::string queue_table;
    std::string payload_type;
    bool started = false;  // set by START_QUEUE, cleared by STOP_QUEUE
    // The payloads ENQUEUE put in and DEQUEUE has not taken out yet, oldest first.
    std::deque<std::string> messages;
};

// The package registries: names, states and queued payloads, in memory only; nothing runs or is
// written.
struct PackageRegistries {
    std::map<std::string, ReplicationProcess> replication;  // by name as written
    std::map<std::string, DatapumpJob> datapump_jobs;
    std::map<std::string, std::vector<PlanDirective>> resource_plans;  // by lower-cased name
    std::set<std::string> queue_tables;
    std::map<std::string, QueueDef> queues;
};

struct VertexTable {
    std::string table;
    std::string key = "id";
};

struct EdgeTable {
    std::string table;
    std::string source_key = "source";
    std::string target_key = "target";
    std::string key = "id";
};

struct PropertyGraph {
    std::vector<VertexTable> vertex_tables;
    std::vector<EdgeTable> edge_tables;
    std::string definition;  // the CREATE statement, re-logged over checkpoints
};

struct SpatialIndexDef {
    std::string table;
    std::string column;
    std::uint32_t srid = 4326;
};

struct DiskGroup {
    std::string redundancy;  // "HIGH", "NORMAL" or "EXTERNAL"
    std::uint64_t total_mb = 0;
    std::uint64_t free_mb = 0;
};

struct ShardedTable {
    std::string shard_key;
    std::uint32_t shards = 4;
};

// The feature DDL records that last: logged when made, re-logged over checkpoints and put back
// by ROLLBACK with the other catalogs. Keyed by lower-cased name.
struct FeatureCatalog {
    std::map<std::string, PropertyGraph> graphs;
    std::map<std::string, SpatialIndexDef> spatial_indexes;
    std::map<std::string, DiskGroup> disk_groups;
    std::map<std::string, ShardedTable> sharded_tables;
};

struct FeatureRecords {
    std::map<std::int64_t, std::string> user_locks;  // DBMS_LOCK id -> holder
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
    ModelRecords models;
    std::vector<VectorIndexDef> vector_indexes;  // creation order
    std::vector<FulltextIndexDef> fulltext_indexes;
    PackageRegistries packages;
    bool application_continuity = false;
    FeatureCatalog catalog;
};

}  // namespace kivdb
