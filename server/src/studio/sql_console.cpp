// The console's SQL editor.
#include "studio/sql_console.h"

#include <chrono>
#include <cstdio>

#include "core/text_util.h"
#include "studio/console_client.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

std::string columns_json(const kivdb::QueryResult& result) {
    std::string out = "[";
    for (const kivdb::ResultColumn& column : result.columns) {
        if (out.size() > 1) out += ',';
        out += R"({"name":)" + studio_json_quote(column.name) + R"(,"type_oid":)" +
               std::to_string(column.oid) + "}";
    }
    return out + "]";
}

std::string milliseconds_text(std::uint64_t elapsed_us) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(elapsed_us) / 1000.0);
    return text;
}

bool dollar_pair(std::string_view text, std::size_t i) {
    return text[i] == '$' && i + 1 < text.size() && text[i + 1] == '$';
}

void finish_statement(std::string& current, std::vector<std::string>& statements) {
    const std::string_view trimmed = kivdb::trim(current);
    if (!trimmed.empty()) statements.emplace_back(trimmed);
    current.clear();
}

}  // namespace

std::vector<std::string> split_console_statements(std::string_view text) {
    std::vector<std::string> statements;
    std::string current;
    bool in_quote = false;
    bool in_dollar = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' && !in_dollar) {
            in_quote = !in_quote;
        } else if (!in_quote && dollar_pair(text, i)) {
            in_dollar = !in_dollar;
            current += "$$";
            ++i;
            continue;
        } else if (c == ';' && !in_quote && !in_dollar) {
            finish_statement(current, statements);
            continue;
        }
        current += c;
    }
    finish_statement(current, statements);
    return statements;
}

std::string console_result_json(const kivdb::QueryResult& result, std::uint64_t elapsed_us) {
    return R"({"ok":)" + std::string(result.ok ? "true" : "false") + R"(,"message":)" +
           studio_json_quote(result.message) + R"(,"elapsed_ms":)" + milliseconds_text(elapsed_us) +
           R"(,"rows_affected":)" + std::to_string(result.affected) + R"(,"is_query":)" +
           (result.has_rows ? "true" : "false") + R"(,"columns":)" + columns_json(result) +
           R"(,"rows":)" + result_rows_json(result) + "}";
}

std::string studio_sql_console(const StudioRequest& request, StudioContext& context) {
    const std::optional<std::string> sql = json_body_field(request.body, "sql");
    if (!sql || sql->empty()) return json_reply(400, R"({"error":"Missing 'sql' field"})");
    // A JSON escape can spell what the body's bytes may not (\u0000): refused alike.
    if (std::optional<std::string> refused = not_utf8_reply(*sql)) return *refused;
    const std::vector<std::string> statements = split_console_statements(*sql);
    const auto start = std::chrono::steady_clock::now();
    const ConsoleStatements run = run_console_statements(context, request.peer, statements);
    if (run.outcome.failure == ConsoleFailure::Lock) {
        return json_reply(500, R"({"error":"Database lock failed"})");
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    return json_reply_maybe_gzip(
        console_result_json(run.last, static_cast<std::uint64_t>(elapsed.count())),
        request.accepts_gzip);
}

}  // namespace qorkiv
