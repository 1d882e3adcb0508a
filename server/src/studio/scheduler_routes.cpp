// The console's scheduler routes.
#include "studio/scheduler_routes.h"

#include "expr/functions/unicode_text.h"
#include "pg/script_splitter.h"
#include "studio/route_helpers.h"
#include "studio/sql_sanitizers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

constexpr std::string_view kJobsPrefix = "/api/scheduler/jobs/";
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::string_view kFailedRun = " \u2014 FAILED";

// A replacement character stands for bytes that were not UTF-8: never part of an interval.
bool is_word_character(char32_t cp) {
    return cp != kReplacementCharacter && (kivdb::fn::is_alphanumeric(cp) || cp == U'_');
}

bool is_interval_character(char32_t cp) {
    return is_word_character(cp) || cp == U' ' || cp == U'*' || cp == U'/' || cp == U',' ||
           cp == U'-';
}

template <typename Allowed>
bool all_characters(std::string_view text, Allowed allowed) {
    for (const char32_t cp : kivdb::fn::decode_utf8(text)) {
        if (!allowed(cp)) return false;
    }
    return true;
}

std::string error_json(std::string_view message) {
    return R"({"error":)" + studio_json_quote(message) + "}";
}

std::string ok_false_json(std::string_view message) {
    return R"({"ok":false,"error":)" + studio_json_quote(message) + "}";
}

std::string listing(StudioContext& context, std::string_view sql, std::string_view member,
                    std::string (*shape)(const kivdb::QueryResult&)) {
    const kivdb::QueryResult result = run_console_statement(context, sql);
    if (!result.ok) return failed_read_reply(result.message);
    return json_reply(200,
                      R"({"ok":true,")" + std::string(member) + R"(":[)" + shape(result) + "]}");
}

// RUN SCHEDULED JOB answers its tag also when the job's statement failed ("RUN JOB x — FAILED",
// the failure kept in the run history): the console says that run failed.
std::string job_run_json(const kivdb::QueryResult& result) {
    if (result.ok && result.message.ends_with(kFailedRun)) return ok_false_json(result.message);
    return ok_message_json(result);
}

// Run and drop by the body's name, the job's name as listed: quoted (so the name can add nothing
// to the statement, and a name with blanks or capitals reads back whole), then the engine's job
// statement run and its outcome passed through.
std::string named_job_statement(const StudioRequest& request, StudioContext& context,
                                std::string_view statement,
                                std::string (*shape)(const kivdb::QueryResult&)) {
    const kivdb::Result<std::string> named = required_body_field(request.body, "name");
    if (!named) return json_reply(400, ok_false_json(named.error()));
    const kivdb::Result<std::string> quoted = quoted_sql_name(*named);
    if (!quoted) return json_reply(400, ok_false_json(quoted.error()));
    return json_reply(
        200, shape(run_console_statement(context, std::string(statement) + " " + *quoted)));
}

}  // namespace

std::string scheduler_jobs_json(const kivdb::QueryResult& jobs) {
    return named_rows_json(jobs, {{"name", {"JOB_NAME"}},
                                  {"action", {"JOB_ACTION"}},
                                  {"interval", {"INTERVAL_SECONDS"}, JsonCell::Number},
                                  {"enabled", {"ENABLED"}}});
}

std::string scheduler_history_json(const kivdb::QueryResult& history) {
    return named_rows_json(history, {{"job", {"JOB_NAME"}},
                                     {"status", {"STATUS"}},
                                     {"ts", {"RUN_TIMESTAMP"}, JsonCell::Number},
                                     {"msg", {"MESSAGE"}}});
}

bool is_valid_job_interval(std::string_view interval) {
    return all_characters(interval, is_interval_character);
}

std::string studio_scheduler_jobs(const StudioRequest&, StudioContext& context) {
    return listing(context, "SELECT * FROM kivdb_scheduled_jobs", "jobs", scheduler_jobs_json);
}

std::string studio_scheduler_history(const StudioRequest&, StudioContext& context) {
    return listing(context, "SELECT * FROM kivdb_job_history", "history", scheduler_history_json);
}

std::string studio_scheduler_create(const StudioRequest& request, StudioContext& context) {
    const kivdb::Result<std::string> named = required_body_field(request.body, "name");
    if (!named) return json_reply(400, error_json(named.error()));
    const kivdb::Result<std::string> name = quoted_sql_name(*named);
    if (!name) return json_reply(400, error_json(name.error()));
    const std::string action = json_body_field(request.body, "action").value_or("SELECT 1");
    const std::string interval = json_body_field(request.body, "interval").value_or("HOURLY");
    if (!is_valid_job_interval(interval)) return json_reply(400, error_json("Invalid interval"));
    // A job runs its action as one statement: a second one behind it would fail every run, so
    // the job is refused when it is made.
    if (split_sql_script(action).size() > 1) {
        return json_reply(400, ok_false_json("Invalid 'action': a job runs one statement; this "
                                             "action holds " +
                                             std::to_string(split_sql_script(action).size())));
    }
    kivdb::Result<std::string> literal = sanitize_sql_value(action);
    if (!literal) return json_reply(400, ok_false_json(literal.error()));
    const kivdb::QueryResult result = run_console_statement(
        context, "CREATE SCHEDULED JOB " + *name + " REPEAT " + interval + " AS " + *literal);
    if (!result.ok) return json_reply(400, ok_false_json(result.message));
    return json_reply(200, R"({"ok":true,"message":)" + studio_json_quote(result.message) + "}");
}

std::string studio_scheduler_run(const StudioRequest& request, StudioContext& context) {
    return named_job_statement(request, context, "RUN SCHEDULED JOB", job_run_json);
}

std::string studio_scheduler_drop(const StudioRequest& request, StudioContext& context) {
    return named_job_statement(request, context, "DROP SCHEDULED JOB", ok_message_json);
}

std::string studio_scheduler_delete(const StudioRequest& request, StudioContext& context) {
    const std::string name = percent_decoded(request.target.substr(kJobsPrefix.size()));
    const kivdb::Result<std::string> quoted = quoted_sql_name(name);
    if (!quoted) return json_reply(400, error_json(quoted.error()));
    const kivdb::QueryResult result =
        run_console_statement(context, "DROP SCHEDULED JOB " + *quoted);
    std::string body = R"({"ok":true,"dropped":)" + studio_json_quote(name);
    if (!result.ok) body += R"(,"note":"job did not exist")";
    return json_reply(200, body + "}");
}

}  // namespace qorkiv
