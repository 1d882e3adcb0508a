// The console's import routes.
#include "studio/migration_routes.h"

#include <variant>

#include "core/text_util.h"
#include "main/log.h"
#include "studio/console_client.h"
#include "studio/sql_sanitizers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Turns a database dump or CSV text from a console request into a migration plan, then either
// shows that plan or runs it. Both routes start in read_import_request, which yields either a
// usable request or a finished error reply that the route returns as it is. build_plan then picks
// the parser for the source. The parse route writes the plan out as JSON, while the execute route
// hands the plan's statements to the engine through run_as_console_client and reports the counts.
// The routes differ in their trace prefix and their wording for an unknown source, both held in an
// ImportRoute.
constexpr std::string_view kMissingContent = R"({"error":"Missing 'content' field"})";
constexpr std::string_view kInvalidTable = R"({"error":"Invalid table name"})";

struct ImportRoute {
    std::string_view trace;       // the prefix of its trace lines
    std::string_view bad_source;  // its reply to a source it does not know
};

constexpr ImportRoute kParseRoute{"[MIGRATE-PARSE]",
                                  R"({"error":"Invalid source. Use: postgresql, mysql, or csv"})"};
constexpr ImportRoute kExecuteRoute{"[MIGRATE-EXEC]", R"({"error":"Invalid source type"})"};

// Owns its strings, so it does not depend on the request body once it is built. The table is
// filled in for dumps too, but build_plan uses it only for CSV.
struct ImportRequest {
    ImportSource source;
    std::string content;
    std::string table;
};

// The request's fields, traced; the reply to send instead when they cannot be imported.
std::variant<ImportRequest, std::string> read_import_request(const ImportRoute& route,
                                                             std::string_view body) {
    const std::string prefix(route.trace);
    log_err(prefix + " body_len=" + std::to_string(body.size()) +
            " body_preview=" + trace_preview(body, 200));
    // A missing field and an empty one are treated alike here: both give an empty string, which
    // the checks below turn into a 400.
    const std::string source = json_body_field(body, "source").value_or("");
    std::string content = json_body_field(body, "content").value_or("");
    // The default table name stands in only when the field is absent. A name that is present is
    // kept as sent and has to pass the identifier check below when the source is CSV.
    std::string table =
        json_body_field(body, "table_name").value_or(std::string(kivdb::kDefaultCsvTable));
    log_err(prefix + " source='" + trace_preview(source, 80) +
            "' content_len=" + std::to_string(content.size()) + " content_preview='" +
            trace_preview(content, 80) + "'");
    // Content is checked before the source, so a request with both wrong is told about the
    // content. The longer preview of 500 bytes helps to show why the field was not found.
    if (content.empty()) {
        log_err(prefix + " REJECTING: content is empty. Raw body: " + trace_preview(body, 500));
        return json_reply(400, kMissingContent);
    }
    const std::optional<ImportSource> kind = import_source(source);
    if (!kind) return json_reply(400, route.bad_source);
    // The CSV's table is named by the request: only a plain name is taken, never SQL.
    if (*kind == ImportSource::Csv && !sanitize_sql_identifier(table)) {
        return json_reply(400, kInvalidTable);
    }
    return ImportRequest{*kind, std::move(content), std::move(table)};
}

// The CSV case leaves the switch and returns after it, so the function ends in a return whichever
// value the source holds. A new ImportSource needs a case of its own, or it would be read as CSV.
kivdb::MigrationPlan build_plan(const ImportRequest& request) {
    switch (request.source) {
        case ImportSource::Postgres:
            return kivdb::parse_migration(kivdb::kMigrationFromPostgres, request.content);
        case ImportSource::Mysql:
            return kivdb::parse_migration(kivdb::kMigrationFromMysql, request.content);
        case ImportSource::Csv:
            break;
    }
    return kivdb::import_csv_actions(request.content, request.table);
}

std::string strings_json(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        // The opening bracket makes the size 1, so anything longer means that an element has
        // already been written. For "a" and "b" the text is ["a" before the second pass, and the
        // comma goes in.
        if (out.size() > 1) out += ',';
        out += studio_json_quote(text);
    }
    return out + "]";
}

// A column is a pair: first is its name and second its type. Both are quoted as JSON strings.
std::string table_json(const kivdb::MigrationTable& table) {
    std::string out = R"({"name":)" + studio_json_quote(table.name) + R"(,"columns":[)";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0) out += ',';
        out += R"({"name":)" + studio_json_quote(table.columns[i].first) + R"(,"type":)" +
               studio_json_quote(table.columns[i].second) + "}";
    }
    return out + "]}";
}

// Adds each comparison as 0 or 1. A kind must match exactly, and a statement of a kind that the
// preview does not ask for still counts in total_statements, so the preview's four counters may
// add up to less than that total.
std::size_t count_kind(const kivdb::MigrationPlan& plan, std::string_view kind) {
    std::size_t count = 0;
    for (const kivdb::MigrationAction& action : plan.statements) count += action.kind == kind;
    return count;
}

}  // namespace

std::optional<ImportSource> import_source(std::string_view text) {
    const std::string lower = kivdb::to_lower_ascii(text);
    if (lower == "pg" || lower == "postgres" || lower == "postgresql") {
        return ImportSource::Postgres;
    }
    if (lower == "mysql") return ImportSource::Mysql;
    if (lower == "csv") return ImportSource::Csv;
    return std::nullopt;
}

std::string trace_preview(std::string_view text, std::size_t limit) {
    std::string out(kivdb::truncate_utf8(text, limit));
    for (char& c : out) {
        // The cast matters where char is signed: the bytes 0xC3 0xA9 of an accented letter would
        // be negative, compare below 0x20 and be blanked. Replacing one byte by one blank keeps
        // the length within the limit.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return out;
}

std::string migration_preview_json(const kivdb::MigrationPlan& plan) {
    std::string out;
    // Only a starting capacity that spares the first reallocations; a larger plan grows the string
    // as usual.
    out.reserve(4096);
    out += R"({"ok":true,"total_statements":)" + std::to_string(plan.statements.size());
    out += R"(,"data_rows":)" + std::to_string(plan.data_rows);
    out += R"(,"ignored":)" + std::to_string(plan.ignored);
    out += R"(,"tables":[)";
    for (std::size_t i = 0; i < plan.tables.size(); ++i) {
        if (i > 0) out += ',';
        out += table_json(plan.tables[i]);
    }
    out += R"(],"creates":)" + std::to_string(count_kind(plan, "create_table"));
    out += R"(,"inserts":)" + std::to_string(count_kind(plan, "insert"));
    out += R"(,"alters":)" + std::to_string(count_kind(plan, "alter_table"));
    out += R"(,"sequences":)" + std::to_string(count_kind(plan, "create_sequence"));
    out += R"(,"warnings":)" + strings_json(plan.warnings);
    out += R"(,"statements":[)";
    for (std::size_t i = 0; i < plan.statements.size(); ++i) {
        const kivdb::MigrationAction& action = plan.statements[i];
        if (i > 0) out += ',';
        out += R"({"sql":)" + studio_json_quote(action.sql) + R"(,"kind":)" +
               studio_json_quote(action.kind) + R"(,"table":)" + studio_json_quote(action.table) +
               "}";
    }
    return out + "]}";
}

// "ok" says that the import ran, not that each statement succeeded: it stays true when "failed" is
// above zero, so a reader must look at the counts and errors.
std::string migration_report_json(const kivdb::MigrationReport& report) {
    return R"({"ok":true,"total":)" + std::to_string(report.total) + R"(,"executed":)" +
           std::to_string(report.executed) + R"(,"succeeded":)" + std::to_string(report.succeeded) +
           R"(,"failed":)" + std::to_string(report.failed) + R"(,"errors":)" +
           strings_json(report.errors) + "}";
}

std::string studio_migrate_parse(const StudioRequest& request, StudioContext&) {
    auto read = read_import_request(kParseRoute, request.body);
    // get_if gives null when the variant holds a request, so the std::get below cannot throw.
    if (auto* refusal = std::get_if<std::string>(&read)) return std::move(*refusal);
    // Parsing needs no engine: the preview never waits for the lock nor holds it.
    return json_reply(200, migration_preview_json(build_plan(std::get<ImportRequest>(read))));
}

std::string studio_migrate_execute(const StudioRequest& request, StudioContext& context) {
    auto read = read_import_request(kExecuteRoute, request.body);
    if (auto* refusal = std::get_if<std::string>(&read)) return std::move(*refusal);
    // The plan is built before the engine is asked for, so parsing a long text does not lengthen
    // the hold of the lock.
    const kivdb::MigrationPlan plan = build_plan(std::get<ImportRequest>(read));
    // Declared outside the callback, which fills it by reference. It is read only after the
    // outcome has been found ok; otherwise the failure reply goes out instead.
    kivdb::MigrationReport report;
    // One hold of the lock for the whole plan: no other statement runs between two of its
    // actions. The report is sent once every change it counts is on disk.
    const ConsoleOutcome outcome = run_as_console_client(
        context, request.peer,
        [&](kivdb::Engine& engine) { report = kivdb::execute_migration(engine, plan.statements); });
    if (!outcome.ok()) return console_failure_reply(outcome);
    return json_reply(200, migration_report_json(report));
}

}  // namespace qorkiv
