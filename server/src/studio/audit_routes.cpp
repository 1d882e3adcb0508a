// The console's audit trail, export and audit policies.
#include "studio/audit_routes.h"

#include <optional>

#include "core/null_cell.h"
#include "core/text_util.h"
#include "studio/route_helpers.h"
#include "studio/sql_sanitizers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Turns console requests into SQL on the audit trail and the audit policies, and the results into
// JSON or CSV. For the trail and its export, the target's query text is split into pairs, matched
// against a fixed filter table and joined into a WHERE clause, the two differing in column
// spelling and value handling. The policy routes check the fields of the request body first and
// run a statement only when every check has passed. Request text enters a statement as a sanitized
// literal, a quoted name or a checked word list.
struct AuditFilter {
    std::string_view parameter;
    std::string_view trail_condition;   // the trail's column and operator
    std::string_view export_condition;  // the export's
};

// A request's parameter name only selects a row; the column and operator in the SQL come from this
// table. Each condition ends in a blank, ready for the literal.
constexpr AuditFilter kAuditFilters[] = {
    {"user", "username = ", "USERNAME = "},
    {"from", "event_timestamp >= ", "EVENT_TIMESTAMP >= "},
    {"to", "event_timestamp <= ", "EVENT_TIMESTAMP <= "},
    {"action", "action_name = ", "ACTION_NAME = "},
};

// Matching is exact and case-sensitive. Null marks a parameter that is no filter, such as the
// export's "format", which where_clause then skips.
const AuditFilter* find_filter(std::string_view name) {
    for (const AuditFilter& filter : kAuditFilters) {
        if (filter.parameter == name) return &filter;
    }
    return nullptr;
}

// The search resumes after the inserted text, so a replacement containing the searched text is not
// replaced again. The searched text must not be empty, since that matches everywhere and the loop
// would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

// Only these two spellings of a blank are read: "ann%20lee+x" becomes "ann lee x", while "%3A"
// stays as it is.
std::string trail_value(std::string value) {
    replace_all(value, "%20", " ");
    replace_all(value, "+", " ");
    return value;
}

// " WHERE a AND b" from the target's known filters, in the order given; empty without any.
template <typename Condition>
std::string where_clause(std::string_view target, Condition condition) {
    std::string where;
    // A repeated filter adds a condition each time, so "user=a&user=b" asks for both at once
    // rather than either.
    for (const auto& [name, value] : target_query_parameters(target)) {
        const AuditFilter* filter = find_filter(name);
        if (filter == nullptr) continue;
        const std::optional<std::string> text = condition(*filter, value);
        // A value that gives no condition drops that filter alone; the others still apply.
        if (!text) continue;
        where += where.empty() ? " WHERE " : " AND ";
        where += *text;
    }
    return where;
}

}  // namespace

// Yields the items without the enclosing brackets, which studio_audit_trail adds. The user is
// looked up under two column names.
std::string audit_entries_json(const kivdb::QueryResult& trail) {
    return named_rows_json(trail, {{"timestamp", {"EVENT_TIMESTAMP"}},
                                   {"user", {"USERNAME", "DBUSERNAME"}},
                                   {"action", {"ACTION_NAME"}},
                                   {"object", {"OBJECT_NAME"}},
                                   {"sql", {"SQL_TEXT"}},
                                   {"status", {"STATUS"}, JsonCell::Text, "OK"}});
}

namespace {

// Keys follow the result's own column names and order. Each value is quoted, so numbers go out as
// JSON strings.
std::string export_entry_json(const kivdb::QueryResult& result, const kivdb::ResultRow& row) {
    std::string out = "{";
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        if (c > 0) out += ',';
        out +=
            studio_json_quote(result.columns[c].name) + ":" + studio_json_quote(row_cell(row, c));
    }
    return out + "}";
}

std::string csv_cell(std::string_view cell) {
    // Tested before quoting, so that the NULL marker itself never shows up in the file.
    if (kivdb::is_null_cell(cell)) return {};
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(cell);
    // A cell such as a,"b" becomes "a,""b""": each inner quote is doubled, then the whole is
    // wrapped.
    std::string out = "\"";
    for (const char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Writes its own headers because the body is CSV to be saved as a file. The length is in bytes,
// which is what Content-Length counts.
std::string csv_reply(std::string_view text) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\n"
           "Content-Disposition: attachment; filename=\"audit_export.csv\"\r\n"
           "Content-Length: " +
           std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + std::string(text);
}

std::string refusal_reply(const std::string& message) {
    return json_reply(400, R"({"ok":false,"error":)" + studio_json_quote(message) + "}");
}

// The engine's refusal (an unknown action, a policy that is not there) is a 400 with its reason.
std::string policy_statement_reply(StudioContext& context, const std::string& sql) {
    const kivdb::QueryResult result = run_console_statement(context, sql);
    return json_reply(result.ok ? 200 : 400, ok_message_json(result));
}

}  // namespace

// The result is a view into the target, so the target must outlive it. A later "?" stays part of
// the query text.
std::string_view target_query_text(std::string_view target) {
    const std::size_t question = target.find('?');
    return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

std::vector<std::pair<std::string, std::string>> target_query_parameters(std::string_view target) {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string_view query = target_query_text(target);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        // On the last piece amp is npos, and substr then takes everything that is left.
        const std::string_view piece = query.substr(0, amp);
        // Splits at the first "=": "from=a=b" gives "from" and "a=b", and "user=" gives an empty
        // value.
        if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
            parameters.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
        }
        // Without this exit npos + 1 would wrap to 0, nothing would be removed and the loop would
        // never end.
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return parameters;
}

// "/api/audit?user=ann" becomes SELECT * FROM UNIFIED_AUDIT_TRAIL WHERE username = 'ann' ORDER BY
// event_timestamp DESC.
std::string audit_trail_sql(std::string_view target) {
    const std::string where = where_clause(
        target,
        [](const AuditFilter& filter, const std::string& value) -> std::optional<std::string> {
            auto literal = sanitize_sql_value(trail_value(value));
            if (!literal) return std::nullopt;
            return std::string(filter.trail_condition) + *literal;
        });
    return "SELECT * FROM UNIFIED_AUDIT_TRAIL" + where + " ORDER BY event_timestamp DESC";
}

std::string audit_export_sql(std::string_view target) {
    const std::string where = where_clause(
        target,
        [](const AuditFilter& filter, const std::string& value) -> std::optional<std::string> {
            // A form field left blank must not become a comparison with an empty literal, so
            // "user=&format=csv" exports every user's entries.
            if (value.empty()) return std::nullopt;
            auto literal = sanitize_sql_value(value);
            if (!literal) return std::nullopt;
            return std::string(filter.export_condition) + *literal;
        });
    return "SELECT * FROM UNIFIED_AUDIT_TRAIL" + where;
}

std::string audit_csv(const kivdb::QueryResult& result) {
    std::string out;
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        if (c > 0) out += ',';
        out += csv_cell(result.columns[c].name);
    }
    // A result without columns gets no header line; if it has no rows either, the text is empty.
    if (!result.columns.empty()) out += '\n';
    for (const kivdb::ResultRow& row : result.rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) out += ',';
            out += csv_cell(row[c]);
        }
        out += '\n';
    }
    return out;
}

// Reads the row by position: name, comma-separated actions, enabled. A change in the listing's
// column order would have to be followed here.
std::string audit_policy_json(const kivdb::ResultRow& row) {
    std::string actions;
    const std::string cell = row_cell(row, 1);
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = cell.find(',', start);
        // start is 0 only for the first piece, so this puts commas between items and not before
        // the first.
        if (start > 0) actions += ',';
        // For "SELECT, DROP" the first pass takes 0 to 6, the second starts at 7 and trims "
        // DROP". The last piece passes npos as its length to reach the end. An empty cell yields
        // one empty string.
        actions += studio_json_quote(kivdb::trim(std::string_view(cell).substr(
            start, comma == std::string::npos ? comma : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return R"({"name":)" + studio_json_quote(row_cell(row, 0)) + R"(,"actions":[)" + actions +
           R"(],"enabled":)" + json_bool(parse_bool_literal(row_cell(row, 2))) + "}";
}

std::string studio_audit_trail(const StudioRequest& request, StudioContext& context) {
    const kivdb::QueryResult result =
        run_console_statement(context, audit_trail_sql(request.target));
    return json_reply(200, R"({"ok":true,"entries":[)" + audit_entries_json(result) + "]}");
}

std::string studio_audit_export(const StudioRequest& request, StudioContext& context) {
    const std::string_view query = target_query_text(request.target);
    kivdb::QueryResult result = run_console_statement(context, audit_export_sql(request.target));
    // A failed statement is swapped for a "SELECT 0" command result, so the export answers 200
    // instead of passing the refusal on.
    if (!result.ok) result = kivdb::QueryResult::command("SELECT 0", 0);
    // Looked for anywhere in the query text, so its place among the filters does not matter.
    // Without it the export is JSON.
    if (query.find("format=csv") != std::string_view::npos) return csv_reply(audit_csv(result));
    const std::string entries = json_items(result.rows, [&result](const kivdb::ResultRow& row) {
        return export_entry_json(result, row);
    });
    return json_reply(200, R"({"ok":true,"count":)" + std::to_string(result.rows.size()) +
                               R"(,"entries":[)" + entries + "]}");
}

std::string studio_audit_policies(const StudioRequest&, StudioContext& context) {
    const kivdb::QueryResult result =
        run_console_statement(context, "SELECT * FROM AUDIT_POLICIES");
    return json_reply(
        200, R"({"ok":true,"policies":[)" + json_items(result.rows, audit_policy_json) + "]}");
}

std::string studio_audit_policy_create(const StudioRequest& request, StudioContext& context) {
    // A missing name and an empty one get the same answer.
    const std::string name = json_body_field(request.body, "name").value_or("");
    if (name.empty()) return json_reply(400, R"({"ok":false,"error":"Missing policy name"})");
    std::string actions = json_body_field(request.body, "actions").value_or("");
    if (actions.empty()) actions = "ALL";
    const kivdb::Result<std::string> quoted = quoted_sql_name(name);
    if (!quoted) return refusal_reply(quoted.error());
    // The actions go into the statement unquoted, unlike the name, so they have to pass this check
    // before the text is built.
    if (!is_word_list(actions)) return refusal_reply("Invalid policy actions");
    return policy_statement_reply(context,
                                  "CREATE AUDIT POLICY " + *quoted + " ACTIONS " + actions);
}

std::string studio_audit_policy_toggle(const StudioRequest& request, StudioContext& context) {
    const kivdb::Result<std::string> named = required_body_field(request.body, "name");
    if (!named) return refusal_reply(named.error());
    const kivdb::Result<std::string> quoted = quoted_sql_name(*named);
    if (!quoted) return refusal_reply(quoted.error());
    const kivdb::Result<std::optional<bool>> enabled = json_body_flag(request.body, "enabled");
    if (!enabled) return refusal_reply(enabled.error());
    // The flag has three outcomes: a bad value was refused above, a missing one means switch on,
    // and a given one is obeyed.
    const bool on = enabled->value_or(true);
    return policy_statement_reply(context, (on ? "AUDIT POLICY " : "NOAUDIT POLICY ") + *quoted);
}

// Both checks answer 400 before any statement runs; past them, the engine decides whether the
// policy exists.
std::string studio_audit_policy_drop(const StudioRequest& request, StudioContext& context) {
    const kivdb::Result<std::string> named = required_body_field(request.body, "name");
    if (!named) return refusal_reply(named.error());
    const kivdb::Result<std::string> quoted = quoted_sql_name(*named);
    if (!quoted) return refusal_reply(quoted.error());
    return policy_statement_reply(context, "DROP AUDIT POLICY " + *quoted);
}

}  // namespace qorkiv
