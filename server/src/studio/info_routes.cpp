// The console's server information routes.
#include "studio/info_routes.h"

#include <charconv>
#include <cstdio>

#include "state/engine.h"
#include "studio/console_client.h"
#include "studio/route_helpers.h"
#include "studio/stats_routes.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Answers the console's information routes with JSON assembled as text. The figures come from the
// context: its start time and ports, the session registry, the statistics, a committed engine
// state, or SQL run through run_console_statement. The statement history routes share
// statement_history_reply and differ only in their SQL, while other routes return literal bodies
// through fixed. Text cells are quoted with studio_json_quote, and numbers are parsed or checked
// before they are placed unquoted. A failed statement or state read ends the route early with a
// failure reply.
constexpr std::uint16_t kPreferredDbPort = 15432;
// The span the performance route's statements-per-second and latency figures cover.
constexpr std::uint64_t kRecentWindowMs = 10'000;

// The first cell of the first row of a statement run through the statement entry (empty when
// it has none, or it is SQL NULL); the statement's error when it failed.
kivdb::Result<std::string> first_cell(StudioContext& context, std::string_view sql) {
    kivdb::QueryResult result = run_console_statement(context, sql);
    if (!result.ok) return kivdb::Error{result.message};
    // No row or no column is a success with empty text, so callers must allow for an empty value
    // as well as an error.
    if (result.rows.empty() || result.rows[0].empty()) return std::string();
    return row_cell(result.rows[0], 0);
}

bool is_unsigned_number(std::string_view text) {
    // The empty text is refused explicitly, because find_first_not_of finds nothing wrong with it.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The body must already be complete JSON; nothing here quotes or checks it.
std::string fixed(std::string_view body) { return json_reply(200, body); }

// The statement history, one row per distinct statement text (redacted), read as any client
// reads it. Slow: runs that average more than 100 ms, compared in microseconds.
constexpr std::string_view kTopStatements =
    "SELECT sql_id, sql_text, executions, elapsed_time, rows_processed FROM v$sql "
    "ORDER BY elapsed_time DESC LIMIT 10";
// Multiplying by executions gives the average test without a division, so zero executions cannot
// break it. Three runs totalling 450000 microseconds pass the bound of 300000, and a total of
// 200000 does not.
constexpr std::string_view kSlowStatements =
    "SELECT sql_id, sql_text, executions, elapsed_time, rows_processed FROM v$sql "
    "WHERE elapsed_time > 100000 * executions ORDER BY elapsed_time DESC LIMIT 100";

// The whole cell must be digits that fit 64 bits. Empty text, "-1", "12.5" and an overflowing
// number all give 0, so the result can go into JSON unquoted.
std::uint64_t cell_number(const kivdb::ResultRow& row, std::size_t i) {
    const std::string text = row_cell(row, i);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// {"sql_id":..,"sql":..,"executions":n,"duration_ms":m,"rows_processed":r}, m the average
// time of one run in whole milliseconds.
std::string statement_json(const kivdb::ResultRow& row) {
    // Cells are taken by position, so both history statements must keep their five columns in this
    // order.
    const std::uint64_t runs = cell_number(row, 2);
    // Three runs totalling 450000 microseconds average 150000 and show as 150 ms. The later
    // division drops the remainder, so an average of 900 microseconds shows as 0, and a row
    // without runs also gives 0.
    const std::uint64_t average_us = runs == 0 ? 0 : cell_number(row, 3) / runs;
    return R"({"sql_id":)" + studio_json_quote(row_cell(row, 0)) + R"(,"sql":)" +
           studio_json_quote(row_cell(row, 1)) + R"(,"executions":)" + std::to_string(runs) +
           R"(,"duration_ms":)" + std::to_string(average_us / 1000) + R"(,"rows_processed":)" +
           std::to_string(cell_number(row, 4)) + "}";
}

std::string two_decimals(double value) {
    char text[32];
    // Fixed notation with two digits, such as 2.50 for 2.5, placed in the reply as a JSON number.
    // The size argument keeps the write within the buffer.
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

// Expects SQL that yields the columns statement_json reads. No rows gives an empty array, while a
// failed statement gives a failure reply.
std::string statement_history_reply(StudioContext& context, std::string_view sql) {
    const kivdb::QueryResult result = run_console_statement(context, sql);
    if (!result.ok) return failed_read_reply(result.message);
    return json_reply(200, "[" + json_items(result.rows, statement_json) + "]");
}

}  // namespace

// The steady clock ignores changes to the system time, so uptime cannot jump when the clock is
// set. Part seconds are dropped.
std::uint64_t studio_uptime_seconds(const StudioContext& context) {
    const auto elapsed = std::chrono::steady_clock::now() - context.started;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

std::string studio_health(const StudioRequest&, StudioContext& context) {
    return json_reply(200, R"({"status":"ok","uptime_secs":)" +
                               std::to_string(studio_uptime_seconds(context)) + "}");
}

std::string studio_status(const StudioRequest&, StudioContext& context) {
    std::uint64_t tables = 0;
    std::uint64_t queries = 0;
    // Both counts are taken inside one read and copied out through the captured variables, so the
    // engine reference is not used after the callback ends.
    const ConsoleOutcome read = read_committed_state(context, [&](const kivdb::Engine& engine) {
        tables = console_table_count(engine);
        queries = console_statement_total(engine);
    });
    if (!read.ok()) return console_failure_reply(read);
    // Counted after the engine read, so it may describe a slightly later moment than the two
    // counters.
    const std::size_t connections = context.registry->snapshot().size();
    return json_reply(200, R"({"connections":)" + std::to_string(connections) + R"(,"tables":)" +
                               std::to_string(tables) + R"(,"queries_total":)" +
                               std::to_string(queries) + "}");
}

std::string studio_version(const StudioRequest&, StudioContext&) {
    return fixed(R"({"version":"1.4a","engine":"VELTRA","build":"v1.4a-91FN"})");
}

// The preferred database port appears in the JSON literal as well as in kPreferredDbPort, so both
// must change together. The console's own port is compared with its configured value: configured
// 8081 but running on 8082 reports changed as true.
std::string studio_ports(const StudioRequest&, StudioContext& context) {
    return json_reply(
        200, R"({"db_port":)" + std::to_string(context.db_port) +
                 R"(,"db_port_preferred":15432,"db_port_changed":)" +
                 json_bool(context.db_port != kPreferredDbPort) + R"(,"studio_port":)" +
                 std::to_string(context.studio_port) + R"(,"studio_port_preferred":)" +
                 std::to_string(context.studio_port_configured) + R"(,"studio_port_changed":)" +
                 json_bool(context.studio_port != context.studio_port_configured) + "}");
}

std::string studio_system_info(const StudioRequest&, StudioContext& context) {
    // The two statements run one after the other, and the first failure decides the reply.
    const kivdb::Result<std::string> version = first_cell(context, "SELECT version()");
    if (!version) return failed_read_reply(version.error());
    const kivdb::Result<std::string> tables = first_cell(context, "SELECT COUNT(*) FROM pg_tables");
    if (!tables) return failed_read_reply(tables.error());
    return json_reply(200, R"({"ok":true,"version":)" + studio_json_quote(*version) +
                               R"(,"platform":"Linux","uptime":"-","port":"8081","data_dir":)" +
                               studio_json_quote(context.data_dir) +
                               R"(,"feature_count":61,"table_count":)" +
                               (is_unsigned_number(*tables) ? *tables : "0") + "}");
}

std::string studio_performance(const StudioRequest&, StudioContext& context) {
    // Sessions and recent figures are taken before the slow-query statement runs, so its running
    // time does not delay them.
    const std::size_t active = active_session_count(context.registry->snapshot());
    const RecentFigures recent = recent_figures(context.stats->snapshot(), kRecentWindowMs);
    kivdb::QueryResult slow =
        run_console_statement(context, "SELECT * FROM V$SLOW_QUERIES LIMIT 10");
    if (!slow.ok) return failed_read_reply(slow.message);
    // Pairs each reply key with the view column that supplies it. Only ms is marked as a number,
    // so a new numeric key needs the same mark.
    const std::string rows = named_rows_json(slow, {{"time", {"LAST_RUN"}},
                                                    {"sql", {"SQL_TEXT"}},
                                                    {"ms", {"ELAPSED_MS"}, JsonCell::Number},
                                                    {"user", {"USERNAME"}}});
    return json_reply(200, R"({"ok":true,"qps":)" + two_decimals(recent.statements_per_second) +
                               R"(,"avg_latency_ms":)" + two_decimals(recent.average_latency_ms) +
                               R"(,"active_sessions":)" + std::to_string(active) +
                               R"(,"memory_mb":0,"top_sql":[],"slow_queries":[)" + rows + "]}");
}

// The caller names the time field, which lets routes share this record format under different
// keys. That key is inserted without escaping, so it must be plain text that needs none.
std::string query_record_json(const QueryRecord& record, std::string_view time_key) {
    return R"({"sql":)" + studio_json_quote(record.sql) + R"(,"duration_ms":)" +
           std::to_string(record.duration_ms) + R"(,"peer":)" + studio_json_quote(record.peer) +
           ",\"" + std::string(time_key) + "\":" + std::to_string(record.timestamp) + "}";
}

// Ranked by total time, not time per run: a 1 ms statement run 100000 times adds up to 100 s and
// comes before a single 5 s run.
std::string studio_top_queries(const StudioRequest&, StudioContext& context) {
    return statement_history_reply(context, kTopStatements);
}

// The average decides which statements are listed, but the total decides their order, so
// duration_ms need not fall from row to row.
std::string studio_slow_queries(const StudioRequest&, StudioContext& context) {
    return statement_history_reply(context, kSlowStatements);
}

std::string studio_cluster(const StudioRequest&, StudioContext&) {
    return fixed(R"({"mode":"single-node","nodes":1})");
}

std::string studio_schemas(const StudioRequest&, StudioContext&) {
    return fixed(R"([{"name":"public"}])");
}

// The session count and CPU shares are part of the literal and are not read from the registry.
std::string studio_consumer_groups(const StudioRequest&, StudioContext&) {
    return fixed(
        R"({"ok":true,"consumer_groups":[{"name":"DEFAULT_CONSUMER_GROUP","active_sessions":0,"cpu_shares":100}]})");
}

std::string studio_resource_policies(const StudioRequest&, StudioContext&) {
    return fixed(
        R"({"ok":true,"policies":[{"name":"DEFAULT_PLAN","active":true,"cpu_method":"RATIO"}]})");
}

std::string studio_emit_platforms(const StudioRequest&, StudioContext&) {
    return fixed(
        R"(["linux-deb","linux-rpm","linux-generic","windows","macos","kivmora","baremetal","docker","freebsd"])");
}

// The list is a literal tied to no other code here, so a change in the formats on offer needs an
// edit to this text.
std::string studio_migrate_formats(const StudioRequest&, StudioContext&) {
    return fixed(R"(["postgresql","mysql","csv","oracle"])");
}

}  // namespace qorkiv
