// The V$ views of the cluster and standby settings, replication, the wallet and encrypted
// columns, protected columns, pluggable databases, the in-memory store and resource management.
#include <string>

#include "catalog_views/catalog_rows.h"
#include "catalog_views/v_view_builders.h"
#include "compat/cluster_nodes.h"
#include "state/engine.h"

namespace kivdb {

using catalog::int8_col;
using catalog::relation;
using catalog::text_col;

namespace {

// A view with these columns (each "NAME:T" or "NAME:I") and no rows.
QueryResult empty_view(std::initializer_list<std::string_view> columns) {
    std::vector<ResultColumn> shape;
    for (std::string_view column : columns) {
        // Cuts off the two-character type mark, so "SIZE_MB:I" gives the column SIZE_MB.
        const std::string name(column.substr(0, column.size() - 2));
        // Only ":I" selects an integer column; whatever else ends the string yields text.
        shape.push_back(column.ends_with(":I") ? int8_col(name) : text_col(name));
    }
    return relation(std::move(shape));
}

}  // namespace

// One row in which the role, the mode and the node count come from the engine, while both WAL
// figures are constant zeros. The standby count is the number of added nodes and leaves this
// instance out.
QueryResult v_dataguard_config(const Engine& engine) {
    return relation({text_col("ROLE"), text_col("SYNC_MODE"), int8_col("STANDBY_COUNT"),
                     int8_col("WAL_SHIPPED"), int8_col("WAL_APPLIED")},
                    {{engine.cluster_role, engine.replication_mode,
                      v_num(engine.features.cluster_nodes.size()), "0", "0"}});
}

// The role is derived from the cluster role: exactly "PRIMARY" reads LEADER and other values read
// FOLLOWER. The node count adds one for this instance, so two added nodes give 3. Term and commit
// index are constants.
QueryResult v_raft_state(const Engine& engine) {
    return relation(
        {text_col("ROLE"), int8_col("TERM"), int8_col("COMMIT_INDEX"), int8_col("NODE_COUNT")},
        {{engine.cluster_role == "PRIMARY" ? "LEADER" : "FOLLOWER", "1", "0",
          v_num(engine.features.cluster_nodes.size() + 1)}});
}

QueryResult v_cluster_members(const Engine& engine) {
    // This instance on the port its PostgreSQL door listens on; each added node at its own.
    std::vector<ResultRow> rows = {
        {"0", "127.0.0.1", v_num(engine.listen_port), "ACTIVE", "local"}};
    // Id 0 belongs to this instance in the row above, so the added nodes are numbered from 1 in
    // list order. An id is therefore a position, not a lasting identity.
    std::uint64_t position = 1;
    for (const std::string& node : engine.features.cluster_nodes) {
        // An entry that node_address cannot split is still listed, with its whole text as the host
        // and 0 as the port.
        const NodeAddress address = node_address(node).value_or(NodeAddress{node, 0});
        rows.push_back({v_num(position++), address.host, v_num(address.port), "ACTIVE", "-"});
    }
    return relation({int8_col("NODE_ID"), text_col("HOST"), int8_col("PORT"), text_col("STATE"),
                     text_col("LAST_HEARTBEAT")},
                    std::move(rows));
}

// Reads the same replication records as v_kivgate_processes, but leaves out the trail.
QueryResult v_kivgate_status(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& [name, process] : engine.features.packages.replication) {
        rows.push_back({name, process.kind, process.state});
    }
    return relation({text_col("GROUP_NAME"), text_col("TYPE"), text_col("STATUS")},
                    std::move(rows));
}

// Returns one constant row of zeros, so a query on the lag gets a value and not an empty result.
QueryResult v_kivgate_lag(const Engine&) {
    return relation({int8_col("LAG_SECONDS"), int8_col("UNCOMMITTED_TXNS")}, {{"0", "0"}});
}

// Has columns but no rows, so a query naming them still resolves and finds nothing. The other
// views built on empty_view behave the same way.
QueryResult v_kivgate_conflicts(const Engine&) {
    return empty_view({"GROUP_NAME:T", "TABLE_NAME:T", "CONFLICT_TYPE:T", "RESOLVE_TIME:I"});
}

QueryResult v_kivgate_trail(const Engine&) {
    return empty_view({"TRAIL_NAME:T", "SIZE_MB:I", "SEQUENCE:I", "STATUS:T"});
}

QueryResult v_kivgate_errors(const Engine&) {
    return empty_view({"GROUP_NAME:T", "ERROR_MSG:T", "ERROR_TIME:I", "TABLE_NAME:T"});
}

QueryResult v_kivgate_discards(const Engine&) {
    return empty_view({"GROUP_NAME:T", "TABLE_NAME:T", "REASON:T", "DISCARD_TIME:I"});
}

// Like the lag view, this yields a single constant row, and the heartbeat of 0 is not a measured
// time.
QueryResult v_kivgate_heartbeat(const Engine&) {
    return relation({int8_col("LAG_SECONDS"), int8_col("LAST_HEARTBEAT")}, {{"0", "0"}});
}

QueryResult v_kivgate_alerts(const Engine&) {
    return empty_view({"ALERT_TYPE:T", "SEVERITY:T", "MESSAGE:T", "ALERT_TIME:I"});
}

QueryResult v_kivgate_pump(const Engine&) {
    return empty_view({"PUMP_NAME:T", "STATUS:T", "BYTES_SENT:I", "ROWS_SENT:I"});
}

// Only the status is read from the engine; the type and location are fixed texts.
QueryResult v_encryption_wallet(const Engine& engine) {
    return relation({text_col("STATUS"), text_col("WALLET_TYPE"), text_col("WALLET_LOCATION")},
                    {{engine.wallet_status, "LOCAL", "/var/lib/veltra/wallet"}});
}

// Each encrypted-column marker becomes one row with the whole marker as its name, for example
// orders:card. Markers that v_encrypted_columns skips are listed here too.
QueryResult v_encrypted_tablespace(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const std::string& marker : engine.encrypted_columns) {
        rows.push_back({marker, "AES256", "YES"});
    }
    return relation({text_col("TABLESPACE_NAME"), text_col("ALGORITHM"), text_col("ENCRYPTED")},
                    std::move(rows));
}

QueryResult v_dna_protected(const Engine& engine) {
    std::vector<ResultRow> rows;
    // The records are already pairs of table and column, so unlike the encryption markers they
    // need no splitting.
    for (const auto& [table, column] : engine.dna_columns) rows.push_back({table, column});
    return relation({text_col("TABLE_NAME"), text_col("COLUMN_NAME")}, std::move(rows));
}

QueryResult v_dna_tamper_events(const Engine&) {
    return empty_view({"TABLE_NAME:T", "COLUMN_NAME:T", "ROW_ID:T", "DETECTED_AT:T"});
}

// A marker is "{table}:{column}"; one with no colon or with more than one names no column.
QueryResult v_encrypted_columns(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const std::string& marker : engine.encrypted_columns) {
        const std::size_t colon = marker.find(':');
        // The second search starts just past the first colon. "a:b:c" finds another one and is
        // skipped, since it would be unclear where the table name ends.
        if (colon == std::string::npos || marker.find(':', colon + 1) != std::string::npos) {
            continue;
        }
        // For "orders:card" the colon is at 6, which gives orders and card. A marker ending in its
        // colon passes the test and shows an empty column name.
        rows.push_back({marker.substr(0, colon), marker.substr(colon + 1), "AES-256"});
    }
    return relation({text_col("TABLE_NAME"), text_col("COLUMN_NAME"), text_col("ALGORITHM")},
                    std::move(rows));
}

// Lists the pluggable databases in the order the engine holds them. The id and size are turned
// into text because cells are strings even under integer columns.
QueryResult v_pdbs(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const PluggableDatabase& pdb : engine.admin.pdbs) {
        rows.push_back({std::to_string(pdb.id), pdb.name, pdb.open_mode,
                        pdb.restricted ? "YES" : "NO", v_num(pdb.total_size_mb)});
    }
    return relation({int8_col("CON_ID"), text_col("PDB_NAME"), text_col("OPEN_MODE"),
                     text_col("RESTRICTED"), int8_col("TOTAL_SIZE_MB")},
                    std::move(rows));
}

QueryResult v_im_column_level(const Engine&) {
    return empty_view({"TABLE_NAME:T", "COLUMN_NAME:T", "INMEMORY_COMPRESSION:T"});
}

// No statement activates a plan, so every plan reads INACTIVE.
QueryResult v_rsrc_plan(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& entry : engine.features.packages.resource_plans) {
        // Only the plan's name is needed from the map entry; its directives are summed up by
        // v_resource_plan.
        rows.push_back({entry.first, "INACTIVE"});
    }
    return relation({text_col("PLAN_NAME"), text_col("STATUS")}, std::move(rows));
}

// The shape is constant and independent of the plans above, so defining a plan adds no row here.
QueryResult v_rsrc_consumer_group(const Engine&) {
    return empty_view({"CONSUMER_GROUP:T", "CPU_PCT:I", "ACTIVE_SESSIONS:I", "QUEUED_SESSIONS:I"});
}

QueryResult v_rsrc_session_info(const Engine&) {
    return empty_view({"SID:I", "CONSUMER_GROUP:T", "CPU_TIME:I", "IO_BYTES:I"});
}

}  // namespace kivdb
