// The labelled V$ views of replication processes, the in-memory store, Data Pump jobs, disk
// groups, queues, property graphs, resource plans and sharded tables: every column lower-case
// text. Of their records the engine keeps only the in-memory marks yet; the others answer their
// columns and no rows.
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
                      std::vector<ResultRow> rows = {}) {
    std::vector<ResultColumn> shape;
    for (std::string_view column : columns) shape.push_back(text_col(std::string(column)));
    return relation(std::move(shape), std::move(rows));
}

}  // namespace

QueryResult v_kivgate_processes(const Engine&) {
    return text_view({"process_name", "type", "status", "trail"});
}

QueryResult v_im_segments(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const std::string& table : access_records(engine).inmemory_tables) {
        rows.push_back({table, "INMEMORY"});
    }
    return text_view({"segment_name", "status"}, std::move(rows));
}

QueryResult v_datapump_job(const Engine&) { return text_view({"job_name", "mode", "status"}); }

QueryResult v_asm_diskgroup(const Engine&) {
    return text_view({"name", "redundancy", "disk_count", "total_mb"});
}

QueryResult v_aq_queues(const Engine&) {
    return text_view({"queue_name", "queue_table", "payload_type", "started"});
}

QueryResult v_graph(const Engine&) {
    return text_view({"graph_name", "vertex_tables", "edge_tables"});
}

QueryResult v_resource_plan(const Engine&) {
    return text_view({"plan_name", "directives", "total_cpu_pct"});
}

QueryResult v_shard(const Engine&) { return text_view({"table_name", "shard_key", "shard_count"}); }

}  // namespace kivdb
