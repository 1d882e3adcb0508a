// The console's feature views.
#include "studio/feature_views.h"

#include <charconv>
#include <optional>

#include "core/text_util.h"
#include "persistence/utc_time.h"
#include "studio/console_client.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Answers the feature screens' read requests by running one fixed SELECT per target and returning
// its rows as JSON. studio_feature_view finds the statement in kViews, runs it for the requesting
// peer, lets with_dates rewrite time cells, and hands the result to feature_view_json. The request
// supplies only the target, which is compared with the table and never becomes part of the SQL.
// The lookup and the list of targets both read kViews, so a new row reaches both.
struct FeatureView {
    std::string_view target;
    std::string_view sql;
};

// Targets are matched whole, and several may share a statement, as the two V$SESSION rows do. With
// SELECT * the columns sent are whatever the engine's view has; the nodes row names its columns
// itself, so its screen gets id, host, port and state.
constexpr FeatureView kViews[] = {
    {"/api/queues", "SELECT * FROM V$AQ_QUEUES"},
    {"/api/resource-manager", "SELECT * FROM V$RSRC_PLAN"},
    {"/api/resource-manager/sessions", "SELECT * FROM V$RSRC_SESSION_INFO"},
    {"/api/cluster/distributed", "SELECT * FROM DBA_TABLES"},
    // The nodes as the cluster lists them: this instance (id 0) and each node added, with the id
    // Remove takes.
    {"/api/cluster/nodes",
     "SELECT node_id AS id, host AS host, port AS port, state AS state FROM V$CLUSTER_MEMBERS "
     "ORDER BY node_id"},
    {"/api/cluster/status", "SELECT * FROM V$INSTANCE"},
    {"/api/datapump/jobs", "SELECT * FROM V$DATAPUMP_JOB"},
    {"/api/broker/status", "SELECT * FROM V$SESSION"},
    {"/api/broker/sessions", "SELECT * FROM V$SESSION"},
    {"/api/broker/config", "SELECT * FROM V$PARAMETER"},
    {"/api/replication", "SELECT * FROM V$KIVGATE_STATUS"},
    {"/api/replication/lag", "SELECT * FROM V$KIVGATE_LAG"},
    {"/api/replication/conflicts", "SELECT * FROM V$KIVGATE_CONFLICTS"},
    {"/api/replication/heartbeat", "SELECT * FROM V$KIVGATE_HEARTBEAT"},
    {"/api/replication/discards", "SELECT * FROM V$KIVGATE_DISCARDS"},
    {"/api/replication/trails", "SELECT * FROM V$KIVGATE_TRAIL"},
    {"/api/replication/alerts", "SELECT * FROM V$KIVGATE_ALERTS"},
    {"/api/spatial/tables", "SELECT * FROM DBA_TABLES"},
    {"/api/spatial/indexes", "SELECT * FROM DBA_INDEXES"},
    {"/api/inmemory/stats", "SELECT * FROM V$SGA"},
    {"/api/inmemory/segments", "SELECT * FROM V$IM_SEGMENTS"},
    {"/api/plsql/packages", "SELECT * FROM DBA_PROCEDURES"},
    {"/api/graph/list", "SELECT * FROM V$GRAPH"},
    {"/api/editions", "SELECT * FROM DBA_EDITIONS"},
    {"/api/pdb/list", "SELECT * FROM V$PDBS"},
    {"/api/autorest/tables", "SELECT * FROM DBA_TABLES"},
    {"/api/autorest/modules", "SELECT * FROM DBA_OBJECTS"},
};

std::string column_names_json(const kivdb::QueryResult& result) {
    std::string out = "[";
    for (const kivdb::ResultColumn& column : result.columns) {
        // The opening bracket is already there, so a length above 1 means a name has been written
        // and a comma is due.
        if (out.size() > 1) out += ',';
        out += studio_json_quote(column.name);
    }
    return out + "]";
}

// The engine's views give times in Unix seconds (a session's LOGON_TIME, the instance's
// STARTUP_TIME): a column named *_TIME holding whole seconds reads as the UTC date and time.
bool is_time_column(const kivdb::ResultColumn& column) {
    // The length must exceed 5, so a column named just "_TIME" does not count. "LOGON_TIME" does,
    // while "UPTIME" ends in "PTIME" and does not.
    return column.name.size() > 5 &&
           kivdb::iequals_ascii(std::string_view(column.name).substr(column.name.size() - 5),
                                "_TIME");
}

std::optional<std::int64_t> unix_seconds(std::string_view cell) {
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), seconds);
    // The whole cell must be digits: "12.5" stops the parse at the point and is refused, as are a
    // negative number, an empty cell and a value too large for 64 bits.
    if (cell.empty() || cell.front() == '-' || error != std::errc() ||
        end != cell.data() + cell.size()) {
        return std::nullopt;
    }
    return seconds;
}

// Works on its own copy and changes cells only, so columns and row count stay as they were. A "0"
// under LOGON_TIME becomes "1970-01-01 00:00:00 UTC"; a cell that is not whole seconds keeps its
// text.
kivdb::QueryResult with_dates(kivdb::QueryResult result) {
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        if (!is_time_column(result.columns[c])) continue;
        for (kivdb::ResultRow& row : result.rows) {
            // A row may be shorter than the column list, so the index is checked before the cell
            // is read.
            const std::optional<std::int64_t> seconds =
                c < row.size() ? unix_seconds(row[c]) : std::nullopt;
            if (seconds) row[c] = kivdb::format_unix_timestamp(*seconds) + " UTC";
        }
    }
    return result;
}

}  // namespace

std::string_view feature_view_statement(std::string_view target) {
    for (const FeatureView& view : kViews) {
        if (view.target == target) return view.sql;
    }
    // An unknown target still gets a runnable statement, so the caller needs no separate path for
    // it.
    return "SELECT 'unknown' AS endpoint";
}

std::vector<std::string_view> feature_view_targets() {
    std::vector<std::string_view> targets;
    for (const FeatureView& view : kViews) targets.push_back(view.target);
    return targets;
}

// The reply's "ok" is true even when the statement failed; a failure shows as empty columns and
// rows with a total of 0. The total counts the rows in this result.
std::string feature_view_json(std::string_view target, const kivdb::QueryResult& result) {
    const bool ok = result.ok;
    return R"({"ok":true,"endpoint":)" + studio_json_quote(target) + R"(,"columns":)" +
           (ok ? column_names_json(result) : "[]") + R"(,"rows":)" +
           (ok ? result_rows_json(result) : "[]") + R"(,"total":)" +
           std::to_string(ok ? result.rows.size() : 0) + "}";
}

std::string studio_feature_view(const StudioRequest& request, StudioContext& context) {
    const ConsoleStatements run =
        run_console_statement(context, request.peer, feature_view_statement(request.target));
    // Only a failed lock gives an error reply; a statement that ran and failed goes on to the 200
    // below with empty lists.
    if (run.outcome.failure == ConsoleFailure::Lock) return console_failure_reply(run.outcome);
    return json_reply(200, feature_view_json(request.target, with_dates(run.last)));
}

}  // namespace qorkiv
