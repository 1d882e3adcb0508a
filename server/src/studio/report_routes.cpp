// The console's saved reports.
#include "studio/report_routes.h"

#include "core/null_cell.h"
#include "studio/console_client.h"
#include "studio/sql_sanitizers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Stores and lists named reports through SQL statements run as a console client. Saving turns the
// three texts into SQL literals first, then creates the table if needed, deletes the report of
// that name and inserts the new one. Listing selects the same three columns and writes them as
// JSON by position, so the column order of the SELECT and the indexes in reports_json must change
// together.
constexpr std::string_view kCreateReports =
    "CREATE TABLE IF NOT EXISTS __kivdb_reports (id SERIAL, name TEXT, query_sql TEXT, layout "
    "TEXT)";
constexpr std::string_view kListReports = "SELECT name, query_sql, layout FROM __kivdb_reports";

// A cell as JSON (SQL NULL as null); `missing` when the row is too short.
std::string cell_json(const kivdb::ResultRow& row, std::size_t i, std::string_view missing) {
    // The fallback covers only a row without that column: a layout that is SQL NULL goes out as
    // null, not as "default".
    return i < row.size() ? studio_json_cell(row[i]) : studio_json_quote(missing);
}

struct ReportLiterals {
    std::string name;
    std::string query;
    std::string layout;
};

// Stops at the first text that cannot be made a literal, in the order name, query, layout, and
// returns that error. The caller does this before it asks for the engine, so a refused text
// changes nothing in the table.
kivdb::Result<ReportLiterals> report_literals(const std::string& name, const std::string& query,
                                              const std::string& layout) {
    auto name_literal = sanitize_sql_value(name);
    if (!name_literal) return kivdb::Error{name_literal.error()};
    auto query_literal = sanitize_sql_value(query);
    if (!query_literal) return kivdb::Error{query_literal.error()};
    auto layout_literal = sanitize_sql_value(layout);
    if (!layout_literal) return kivdb::Error{layout_literal.error()};
    return ReportLiterals{*name_literal, *query_literal, *layout_literal};
}

}  // namespace

std::string reports_json(const kivdb::QueryResult& result) {
    std::string out = R"({"reports":[)";
    // A failed listing skips the loop and still gives well-formed JSON, {"reports":[]}.
    if (result.ok) {
        bool first = true;
        for (const kivdb::ResultRow& row : result.rows) {
            if (!first) out += ',';
            first = false;
            out += R"({"name":)" + cell_json(row, 0, "") + R"(,"query_sql":)" +
                   cell_json(row, 1, "") + R"(,"layout":)" + cell_json(row, 2, "default") + "}";
        }
    }
    return out + "]}";
}

std::string studio_list_reports(const StudioRequest& request, StudioContext& context) {
    const ConsoleStatements run = run_console_statement(context, request.peer, kListReports);
    // Only a lock failure becomes an error reply. A failed SELECT, as when the table does not
    // exist yet, goes on to reports_json and is answered with 200 and an empty list.
    if (run.outcome.failure == ConsoleFailure::Lock) return console_failure_reply(run.outcome);
    return json_reply(200, reports_json(run.last));
}

std::string studio_save_report(const StudioRequest& request, StudioContext& context) {
    const std::string name = json_body_field(request.body, "name").value_or("");
    const std::string query = json_body_field(request.body, "query_sql").value_or("");
    // "default" stands in only for an absent field; a layout sent as an empty string is stored
    // empty.
    const std::string layout = json_body_field(request.body, "layout").value_or("default");
    if (name.empty() || query.empty()) {
        return json_reply(400, R"({"error":"Missing name or query_sql"})");
    }
    const kivdb::Result<ReportLiterals> literals = report_literals(name, query, layout);
    if (!literals) {
        return json_reply(400,
                          R"({"ok":false,"error":)" + studio_json_quote(literals.error()) + "}");
    }
    // The three statements run under one hold of the lock: nobody sees the table between the
    // delete of the old report and the insert of the new one.
    kivdb::QueryResult inserted;
    // The table has no unique constraint on name, so the DELETE is what makes a second save
    // replace the first. CREATE comes before it so that a first save has a table to work on. Only
    // the INSERT's result is kept for the reply.
    const ConsoleOutcome outcome =
        run_as_console_client(context, request.peer, [&](kivdb::Engine& engine) {
            (void)execute_console_statement(engine, kCreateReports);
            (void)execute_console_statement(
                engine, "DELETE FROM __kivdb_reports WHERE name = " + literals->name);
            // The literals are joined in without quotes of their own here, so they must come from
            // report_literals and never straight from the request.
            inserted = execute_console_statement(
                engine, "INSERT INTO __kivdb_reports (name, query_sql, layout) VALUES (" +
                            literals->name + ", " + literals->query + ", " + literals->layout +
                            ")");
        });
    // Two separate checks: outcome tells whether the console client's run succeeded, inserted
    // whether the statement did. After a failed run, inserted may never have been assigned.
    if (!outcome.ok()) return console_failure_reply(outcome);
    if (!inserted.ok) {
        return json_reply(500,
                          R"({"ok":false,"error":)" + studio_json_quote(inserted.message) + "}");
    }
    return json_reply(200, R"({"ok":true,"message":"Report saved"})");
}

}  // namespace qorkiv
