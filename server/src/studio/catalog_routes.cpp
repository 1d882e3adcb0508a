// The console's catalog listings, engine sessions and statement plans.
#include "studio/catalog_routes.h"

#include <algorithm>
#include <charconv>

#include "core/session_registry.h"
#include "studio/console_client.h"
#include "studio/route_helpers.h"
#include "studio/sql_console.h"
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

// A V$SESSION row as the console shows it: its user, status and current statement (the text
// V$SQL keeps for the row's SQL_ID when it has one), and the seconds since the session logged on.
struct SessionColumns {
    explicit SessionColumns(const kivdb::QueryResult& sessions)
        : sid(column_position(sessions, {"SID"})),
          user(column_position(sessions, {"USERNAME"})),
          status(column_position(sessions, {"STATUS"})),
          sql_id(column_position(sessions, {"SQL_ID"})),
          logon(column_position(sessions, {"LOGON_TIME"})) {}
    std::optional<std::size_t> sid, user, status, sql_id, logon;
};

std::string elapsed_since(std::string_view logon, std::uint64_t now) {
    std::uint64_t at = 0;
    const auto [end, error] = std::from_chars(logon.data(), logon.data() + logon.size(), at);
    if (error != std::errc() || end != logon.data() + logon.size() || at == 0 || at > now) {
        return "";
    }
    return std::to_string(now - at);
}

// "sid" is the session's id, which ending it names.
std::string session_json(const kivdb::ResultRow& row, const SessionColumns& columns,
                         const StatementTexts& texts, std::uint64_t now) {
    const std::string sql_id = row_cell(row, columns.sql_id);
    const auto text = texts.find(sql_id);
    const std::string status = row_cell(row, columns.status);
    return R"({"sid":)" + studio_json_quote(row_cell(row, columns.sid)) + R"(,"user":)" +
           studio_json_quote(row_cell(row, columns.user)) + R"(,"status":)" +
           studio_json_quote(status.empty() ? "active" : status) + R"(,"current_sql":)" +
           studio_json_quote(text == texts.end() ? sql_id : text->second) + R"(,"elapsed":)" +
           studio_json_quote(elapsed_since(row_cell(row, columns.logon), now)) + "}";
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

StatementTexts statement_texts(const kivdb::QueryResult& statements) {
    const std::optional<std::size_t> id = column_position(statements, {"SQL_ID"});
    const std::optional<std::size_t> text = column_position(statements, {"SQL_TEXT"});
    StatementTexts texts;
    if (!id || !text) return texts;
    for (const kivdb::ResultRow& row : statements.rows) {
        const std::string key = row_cell(row, id);
        if (!key.empty()) texts.emplace(key, row_cell(row, text));
    }
    return texts;
}

std::string sessions_json(const kivdb::QueryResult& sessions, const StatementTexts& texts,
                          std::uint64_t now) {
    const SessionColumns columns(sessions);
    std::string out = R"({"ok":true,"sessions":[)";
    for (std::size_t r = 0; r < sessions.rows.size(); ++r) {
        if (r > 0) out += ',';
        out += session_json(sessions.rows[r], columns, texts, now);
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

std::string studio_sessions(const StudioRequest&, StudioContext& context) {
    const kivdb::QueryResult sessions = run(context, "SELECT * FROM V$SESSION");
    const kivdb::QueryResult statements = run(context, "SELECT * FROM V$SQL");
    return json_reply(
        200, sessions_json(sessions, statement_texts(statements), kivdb::unix_seconds_now()));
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
    return json_reply(200, R"({"ok":false,"sid":)" + studio_json_quote(sid) + R"(,"error":)" +
                               studio_json_quote(result.message) + "}");
}

std::string studio_explain(const StudioRequest& request, StudioContext& context) {
    const std::string sql = json_body_field(request.body, "sql").value_or("");
    if (sql.empty()) return json_reply(400, R"({"error":"Missing 'sql' field"})");
    // One statement only: a plan request never runs a second statement behind the first.
    const std::vector<std::string> statements = split_console_statements(sql);
    const kivdb::QueryResult result =
        statements.size() == 1 ? run(context, "EXPLAIN " + statements.front())
                               : kivdb::QueryResult::error("EXPLAIN takes exactly one statement");
    if (!result.ok)
        return json_reply(200, R"({"error":)" + studio_json_quote(result.message) + "}");
    return json_reply(200, R"({"plan":)" + first_cells_json(result) + "}");
}

}  // namespace qorkiv
