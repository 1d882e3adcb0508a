// The console's catalog listings, engine sessions and statement plans.
#include "studio/catalog_routes.h"

#include <algorithm>

#include "core/session_registry.h"
#include "core/session_state.h"
#include "pg/script_splitter.h"
#include "studio/console_client.h"
#include "studio/route_helpers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// One statement under the engine lock, released before the reply is built; a lock that cannot
// be taken fails with "Lock failed".
kivdb::QueryResult run(StudioContext& context, std::string_view sql) {
    kivdb::QueryResult result = run_console_statement(context, sql);
    if (!result.ok && result.sqlstate == kivdb::kLockNotAvailable) {
        return kivdb::QueryResult::error("Lock failed");
    }
    return result;
}

std::string elapsed_since(std::uint64_t logon, std::uint64_t now) {
    if (logon == 0 || logon > now) return "";
    return std::to_string(now - logon);
}

// A session as the console shows it: its id (which ending it names), user, its state and its
// running or last statement as pg_stat_activity gives them, and the seconds since it logged on.
std::string session_json(std::uint64_t sid, const kivdb::SessionInfo& info, std::uint64_t now) {
    return R"({"sid":)" + studio_json_quote(std::to_string(sid)) + R"(,"user":)" +
           studio_json_quote(info.user.empty() ? "admin" : info.user) + R"(,"status":)" +
           studio_json_quote(kivdb::session_state(info)) + R"(,"current_sql":)" +
           studio_json_quote(info.current_query) + R"(,"elapsed":)" +
           studio_json_quote(elapsed_since(info.connected_at, now)) + "}";
}

std::string listing(StudioContext& context, std::string_view sql,
                    std::string (*shape)(const kivdb::QueryResult&)) {
    return json_reply(200, shape(run(context, sql)));
}

}  // namespace

std::string first_cells_json(const kivdb::QueryResult& result) {
    std::string out = "[";
    for (const kivdb::ResultRow& row : result.rows) {
        if (row.empty()) continue;
        if (out.size() > 1) out += ',';
        out += studio_json_cell(row[0]);
    }
    return out + "]";
}

std::string sessions_json(const std::vector<std::pair<std::uint64_t, kivdb::SessionInfo>>& sessions,
                          std::uint64_t now) {
    std::string out = R"({"ok":true,"sessions":[)";
    for (std::size_t r = 0; r < sessions.size(); ++r) {
        if (r > 0) out += ',';
        out += session_json(sessions[r].first, sessions[r].second, now);
    }
    return out + "]}";
}

std::string studio_views(const StudioRequest&, StudioContext& context) {
    return listing(context, "SELECT viewname FROM pg_views", first_cells_json);
}

std::string studio_functions(const StudioRequest&, StudioContext& context) {
    return listing(context, "SHOW FUNCTIONS", first_cells_json);
}

std::string studio_sequences(const StudioRequest&, StudioContext& context) {
    return listing(context, "SHOW SEQUENCES", first_cells_json);
}

std::string studio_tickets(const StudioRequest&, StudioContext& context) {
    return listing(context, "SHOW TICKETS", first_cells_json);
}

std::string studio_indexes(const StudioRequest&, StudioContext& context) {
    return listing(context, "SHOW INDEXES", result_rows_json);
}

std::string studio_emit_history(const StudioRequest&, StudioContext& context) {
    return listing(context, "SELECT * FROM kivdb_emit_log", result_rows_json);
}

// Read from the session registry alone: the list answers while any statement holds the engine.
std::string studio_sessions(const StudioRequest&, StudioContext& context) {
    return json_reply(200, sessions_json(context.registry->snapshot(), kivdb::unix_seconds_now()));
}

std::string studio_kill_session(const StudioRequest& request, StudioContext& context) {
    const std::string sid = json_body_field(request.body, "sid").value_or("");
    if (sid.empty()) return json_reply(400, R"({"ok":false,"error":"Missing 'sid' field"})");
    // A session number: digits only, so it can add nothing to the statement.
    if (!std::all_of(sid.begin(), sid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return json_reply(400, R"({"ok":false,"error":"Invalid 'sid' field"})");
    }
    // Through the statement entry, which ends a session without waiting for the engine lock.
    const kivdb::QueryResult result =
        run_console_statement(context, request.peer, "ALTER SYSTEM KILL SESSION '" + sid + "'")
            .last;
    if (result.ok) {
        return json_reply(200, R"({"ok":true,"killed":)" + studio_json_quote(sid) +
                                   R"(,"message":)" + studio_json_quote(result.message) + "}");
    }
    return json_reply(400, R"({"ok":false,"sid":)" + studio_json_quote(sid) + R"(,"error":)" +
                               studio_json_quote(result.message) + "}");
}

std::string studio_explain(const StudioRequest& request, StudioContext& context) {
    const std::string sql = json_body_field(request.body, "sql").value_or("");
    if (sql.empty()) return json_reply(400, R"({"error":"Missing 'sql' field"})");
    // One statement only: a plan request never runs a second statement behind the first.
    const std::vector<std::string_view> statements = split_sql_script(sql);
    const kivdb::QueryResult result =
        statements.size() == 1 ? run(context, "EXPLAIN " + std::string(statements.front()))
                               : kivdb::QueryResult::error("EXPLAIN takes exactly one statement");
    if (!result.ok)
        return json_reply(200, R"({"error":)" + studio_json_quote(result.message) + "}");
    return json_reply(200, R"({"plan":)" + first_cells_json(result) + "}");
}

}  // namespace qorkiv
