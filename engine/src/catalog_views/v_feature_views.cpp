// The labelled V$ views of replication processes, the in-memory store, Data Pump jobs, disk
// groups, queues, property graphs, resource plans and sharded tables: every column lower-case
// text, one row per record in name order.
#include <string>

#include "catalog_views/catalog_rows.h"
#include "catalog_views/v_view_builders.h"
#include "schema/access_catalog.h"
#include "state/engine.h"

namespace kivdb {

using catalog::relation;
using catalog::text_col;

namespace {

QueryResult text_view(std::initializer_list<std::string_view> columns,
                      std::vector<ResultRow> rows) {
    std::vector<ResultColumn> shape;
    for (std::string_view column : columns) shape.push_back(text_col(std::string(column)));
    return relation(std::move(shape), std::move(rows));
}

// One row per entry of a map keyed by name: the name, then the cells `cells` makes of the value.
template <typename Map, typename Cells>
std::vector<ResultRow> rows_of(const Map& records, Cells cells) {
    std::vector<ResultRow> rows;
    for (const auto& [name, record] : records) {
        ResultRow row{name};
        for (std::string& cell : cells(record)) row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

QueryResult v_kivgate_processes(const Engine& engine) {
    return text_view(
        {"process_name", "type", "status", "trail"},
        rows_of(engine.features.packages.replication, [](const ReplicationProcess& process) {
            return std::vector{process.kind, process.state, process.trail};
        }));
}

QueryResult v_im_segments(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const std::string& table : access_records(engine).inmemory_tables) {
        rows.push_back({table, "INMEMORY"});
    }
    return text_view({"segment_name", "status"}, std::move(rows));
}

QueryResult v_datapump_job(const Engine& engine) {
    return text_view({"job_name", "mode", "status"},
                     rows_of(engine.features.packages.datapump_jobs, [](const DatapumpJob& job) {
                         return std::vector{job.mode, job.state};
                     }));
}

// The engine records no disks of a group: its disk count reads 0.
QueryResult v_asm_diskgroup(const Engine& engine) {
    return text_view(
        {"name", "redundancy", "disk_count", "total_mb"},
        rows_of(engine.features.catalog.disk_groups, [](const DiskGroup& group) {
            return std::vector<std::string>{group.redundancy, "0", v_num(group.total_mb)};
        }));
}

QueryResult v_aq_queues(const Engine& engine) {
    return text_view({"queue_name", "queue_table", "payload_type", "started"},
                     rows_of(engine.features.packages.queues, [](const QueueDef& queue) {
                         return std::vector<std::string>{queue.queue_table, queue.payload_type,
                                                         queue.started ? "true" : "false"};
                     }));
}

QueryResult v_graph(const Engine& engine) {
    return text_view(
        {"graph_name", "vertex_tables", "edge_tables"},
        rows_of(engine.features.catalog.graphs, [](const PropertyGraph& graph) {
            return std::vector{v_num(graph.vertex_tables.size()), v_num(graph.edge_tables.size())};
        }));
}

// The CPU total wraps as an unsigned 32-bit sum, as the directives hold their shares.
QueryResult v_resource_plan(const Engine& engine) {
    return text_view({"plan_name", "directives", "total_cpu_pct"},
                     rows_of(engine.features.packages.resource_plans,
                             [](const std::vector<PlanDirective>& directives) {
                                 std::uint32_t total = 0;
                                 for (const PlanDirective& d : directives) total += d.cpu;
                                 return std::vector{v_num(directives.size()), v_num(total)};
                             }));
}

QueryResult v_shard(const Engine& engine) {
    return text_view({"table_name", "shard_key", "shard_count"},
                     rows_of(engine.features.catalog.sharded_tables, [](const ShardedTable& table) {
                         return std::vector{table.shard_key, v_num(table.shards)};
                     }));
}

}  // namespace kivdb
