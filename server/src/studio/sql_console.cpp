// The console's SQL editor.
#include "studio/sql_console.h"

#include <chrono>
#include <cstdio>

#include "pg/script_splitter.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Runs the script in the request's "sql" field and reports on it as JSON. studio_sql_console
// refuses a missing, empty or non-UTF-8 text, cuts the rest into statements and times their run.
// console_result_json then has account_console_script settle each step's fate and writes the reply
// from the run and that account together. The names below are indexed by StepFate's numeric value,
// so their order must follow that enum.
constexpr std::string_view kFateNames[] = {"kept", "undone", "failed", "not run"};

std::string columns_json(const kivdb::QueryResult& result) {
    std::string out = "[";
    for (const kivdb::ResultColumn& column : result.columns) {
        // The opening bracket is already in `out`, so a size above 1 means a column has been
        // written.
        if (out.size() > 1) out += ',';
        out += R"({"name":)" + studio_json_quote(column.name) + R"(,"type_oid":)" +
               std::to_string(column.oid) + "}";
    }
    return out + "]";
}

// Two decimals: 1500 microseconds give "1.50". The largest 64-bit count needs 20 characters, so
// the buffer holds it.
std::string milliseconds_text(std::uint64_t elapsed_us) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(elapsed_us) / 1000.0);
    return text;
}

// Steps and fates share one index, so the account must come from this same run.
std::string steps_json(const ConsoleStatements& run, const ScriptAccount& account) {
    std::string out = "[";
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        const ConsoleStep& step = run.steps[i];
        if (i > 0) out += ',';
        out += R"({"sql":)" + studio_json_quote(step.sql) + R"(,"message":)" +
               studio_json_quote(step.message) + R"(,"affected":)" + std::to_string(step.affected) +
               R"(,"fate":")" +
               std::string(kFateNames[static_cast<std::size_t>(account.fates[i])]) + "\"}";
    }
    return out + "]";
}

std::string failed_step_json(const ScriptAccount& account) {
    for (std::size_t i = 0; i < account.fates.size(); ++i) {
        // Fates count from 0 and the reply from 1: a failure at index 2 is reported as 3.
        if (account.fates[i] == StepFate::Failed) return std::to_string(i + 1);
    }
    return "null";
}

std::string notice_json(const ScriptAccount& account) {
    if (!account.rolled_back_at_end) return "null";
    return studio_json_quote(
        "The script left a transaction open: it was rolled back at the end of the request, and "
        "what ran inside it was undone");
}

}  // namespace

std::string console_result_json(const ConsoleStatements& run, std::uint64_t elapsed_us) {
    const kivdb::QueryResult& result = run.last;
    // The message, columns and rows come from the last result, but rows_affected comes from the
    // account, so undone changes are not counted.
    const ScriptAccount account = account_console_script(run.steps, run.left_open);
    return R"({"ok":)" + std::string(result.ok ? "true" : "false") + R"(,"message":)" +
           studio_json_quote(result.message) + R"(,"elapsed_ms":)" + milliseconds_text(elapsed_us) +
           R"(,"rows_affected":)" + std::to_string(account.kept_affected) + R"(,"is_query":)" +
           (result.has_rows ? "true" : "false") + R"(,"columns":)" + columns_json(result) +
           R"(,"rows":)" + result_rows_json(result) + R"(,"statements":)" +
           steps_json(run, account) + R"(,"failed_statement":)" + failed_step_json(account) +
           R"(,"notice":)" + notice_json(account) + "}";
}

std::string studio_sql_console(const StudioRequest& request, StudioContext& context) {
    const std::optional<std::string> sql = json_body_field(request.body, "sql");
    if (!sql || sql->empty()) return json_reply(400, R"({"error":"Missing 'sql' field"})");
    // A JSON escape can spell what the body's bytes may not (\u0000): refused alike.
    if (std::optional<std::string> refused = not_utf8_reply(*sql)) return *refused;
    // The statements are views, so the text in `sql` must outlive the run.
    const std::vector<std::string_view> statements = split_sql_script(*sql);
    const auto start = std::chrono::steady_clock::now();
    const ConsoleStatements run = run_console_statements(context, request.peer, statements);
    // Only a lock failure ends here; a failed statement goes on to the ordinary reply body, which
    // tells its fate.
    if (run.outcome.failure == ConsoleFailure::Lock) {
        return json_reply(500, R"({"error":"Database lock failed"})");
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    return json_reply_maybe_gzip(
        console_result_json(run, static_cast<std::uint64_t>(elapsed.count())),
        request.accepts_gzip);
}

}  // namespace qorkiv
