// The console's QOR-EYE monitoring routes.
#include "studio/monitor_routes.h"

#include <cstdio>

#include "state/engine.h"
#include "studio/console_client.h"
#include "studio/host_figures.h"
#include "studio/info_routes.h"
#include "studio/route_helpers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Answers the monitoring screen with JSON built from four sources: host figures from /proc and the
// disk, table counts from the engine's committed state, sessions from the connection registry and
// statements from the query history. The routes do not call one another and keep no state here
// between calls. Only monitor_metrics reads the engine, so it alone can answer with a console
// failure; the others build a 200 reply directly.
constexpr std::size_t kSlowQueriesListed = 50;

// Rounds for display, so 87.26 becomes "87.3". snprintf stops at the buffer's size, so an
// unusually long number is cut instead of overrunning it.
std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

struct DatabaseFigures {
    std::uint64_t tables = 0;
    std::uint64_t rows = 0;
    std::uint64_t databases = 0;
};

DatabaseFigures database_figures(const kivdb::Engine& engine) {
    DatabaseFigures figures;
    figures.tables = console_table_count(engine);
    for (const kivdb::TableDef& table : engine.store().tables) {
        // Entries that are not live stay in the store's table list and must be left out, or their
        // rows would be counted.
        if (table.live) figures.rows += table.live_rows;
    }
    // The 1 stands for the engine's own database, which is not among other_databases.
    figures.databases = 1 + engine.other_databases.size();
    return figures;
}

// The rule and severity go into the JSON without escaping, so callers must pass text that needs
// none, as the literals in alerts_json do.
std::string alert(std::string_view rule, double value, std::string_view severity) {
    return R"({"rule":")" + std::string(rule) + R"(","value":)" + one_decimal(value) +
           R"(,"severity":")" + std::string(severity) + "\"}";
}

}  // namespace

std::string alerts_json(double cpu_percent, double disk_percent) {
    std::string alerts;
    // The comparison is strict and uses the unrounded value: exactly 90.0 raises nothing, while
    // 90.04 raises an alert whose value is shown as 90.0.
    if (cpu_percent > 90.0) alerts += alert("CPU > 90%", cpu_percent, "critical");
    if (disk_percent > 85.0) {
        // The comma depends on whether the CPU alert was written, since either alert can appear
        // alone.
        if (!alerts.empty()) alerts += ',';
        alerts += alert("Disk > 85%", disk_percent, "warning");
    }
    return R"({"alerts":[)" + alerts +
           R"(],"rules":[{"name":"CPU > 90%","threshold":90},{"name":"Disk > 85%","threshold":85},)"
           R"({"name":"Replication lag > 5s","threshold":5}]})";
}

std::string monitor_metrics(const StudioRequest&, StudioContext& context) {
    const double cpu = sample_cpu_percent();
    const std::string meminfo = read_proc_file("/proc/meminfo");
    const std::uint64_t total_kb = meminfo_kb(meminfo, "MemTotal:");
    const std::uint64_t available_kb = meminfo_kb(meminfo, "MemAvailable:");
    // The subtraction is unsigned and would wrap to a huge number if the available figure exceeded
    // the total, so that case gives 0. With 16384000 kB in total and 4096000 available, 12288000
    // kB are used, shown as 12000 MB.
    const std::uint64_t used_kb = total_kb > available_kb ? total_kb - available_kb : 0;
    const auto [disk_total, disk_used] = read_disk_usage();
    // Read on the last committed state, so that no long statement holds the screen up.
    DatabaseFigures db;
    const ConsoleOutcome read = read_committed_state(
        context, [&](const kivdb::Engine& engine) { db = database_figures(engine); });
    if (!read.ok()) return console_failure_reply(read);
    return json_reply(200, R"({"cpu_percent":)" + one_decimal(cpu) + R"(,"mem_total_mb":)" +
                               std::to_string(total_kb / 1024) + R"(,"mem_used_mb":)" +
                               std::to_string(used_kb / 1024) + R"(,"disk_total_gb":)" +
                               std::to_string(disk_total) + R"(,"disk_used_gb":)" +
                               std::to_string(disk_used) + R"(,"tables":)" +
                               std::to_string(db.tables) + R"(,"total_rows":)" +
                               std::to_string(db.rows) + R"(,"databases":)" +
                               std::to_string(db.databases) + R"(,"server_version":"1.4.0"})");
}

std::string monitor_alerts(const StudioRequest&, StudioContext&) {
    const double cpu = sample_cpu_percent();
    const auto [total, used] = read_disk_usage();
    // A total of 0 would mean dividing by zero, so it counts as 0 percent. The casts keep the
    // fraction: 43 of 50 gives 86.0 and raises the warning, where integer division would give 0.
    const double disk =
        total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total) * 100.0;
    return json_reply(200, alerts_json(cpu, disk));
}

std::string monitor_connections(const StudioRequest&, StudioContext& context) {
    // The list and active_count come from the same snapshot, so they describe the same moment. One
    // clock reading likewise serves all rows.
    const auto entries = context.registry->snapshot();
    const std::uint64_t now = unix_seconds_now();
    std::string list;
    for (const auto& [id, info] : entries) {
        if (!list.empty()) list += ',';
        // A start time ahead of the clock, as after the clock is set back, counts as 0 seconds
        // instead of wrapping round.
        const std::uint64_t connected = now > info.connected_at ? now - info.connected_at : 0;
        list += R"({"peer":)" + studio_json_quote(info.peer) + R"(,"connected_secs":)" +
                std::to_string(connected) + R"(,"state":)" +
                studio_json_quote(kivdb::session_state(info)) + R"(,"current_query":)" +
                studio_json_quote(info.current_query) + R"(,"query_count":)" +
                std::to_string(info.query_count) + "}";
    }
    return json_reply(200, R"({"connections":[)" + list + R"(],"active_count":)" +
                               std::to_string(active_session_count(entries)) + "}");
}

std::string monitor_slow_queries(const StudioRequest&, StudioContext& context) {
    const std::vector<QueryRecord> records = context.history->recent_queries(kSlowQueriesListed);
    std::string list;
    for (const QueryRecord& record : records) {
        if (!list.empty()) list += ',';
        list += query_record_json(record, "timestamp");
    }
    // The count is the number of records in this reply, not a total for the whole history.
    return json_reply(200, R"({"slow_queries":[)" + list + R"(],"threshold_ms":100,"count":)" +
                               std::to_string(records.size()) + "}");
}

}  // namespace qorkiv
