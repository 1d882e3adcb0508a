// Scheduled jobs: a list of named statements in memory, run only when RUN SCHEDULED JOB names
// one (nothing runs them on a clock). DBMS_SCHEDULER.CREATE_JOB and DROP_JOB share the list.
#include <optional>
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/leading_name.h"
#include "compat/named_arguments.h"
#include "core/quoting.h"
#include "core/result.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "expr/functions/unicode_text.h"
#include "persistence/utc_time.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

constexpr std::uint64_t kHour = 3600;
constexpr std::uint64_t kDay = 86400;
constexpr std::uint64_t kMinute = 60;

struct IntervalWord {
    std::string_view word;
    std::uint64_t seconds;
};

// First match wins; a statement naming none of them repeats hourly.
constexpr IntervalWord kIntervalWords[] = {
    {"HOURLY", kHour}, {"DAILY", kDay}, {"MINUTELY", kMinute}, {"EVERY MINUTE", kMinute}};

std::uint64_t interval_of(std::string_view upper) {
    for (const IntervalWord& entry : kIntervalWords) {
        if (contains(upper, entry.word)) return entry.seconds;
    }
    return kHour;
}

// A REPEAT clause names exactly one interval word; anything else (a cron line, a number) is
// refused rather than stored as some other interval.
Result<std::uint64_t> repeat_interval(std::string_view clause) {
    for (const IntervalWord& entry : kIntervalWords) {
        if (clause == entry.word) return entry.seconds;
    }
    return Error{"unrecognised job interval \"" + std::string(clause) +
                 "\": use HOURLY, DAILY, MINUTELY or EVERY MINUTE"};
}

// The interval of CREATE SCHEDULED JOB: its REPEAT clause (between the name and AS) when it has
// one, otherwise the first interval word anywhere in the text.
Result<std::uint64_t> job_interval(std::string_view upper, std::size_t name_end) {
    const std::size_t as = upper.find(" AS ", name_end);
    const std::string_view head = upper.substr(
        name_end, as == std::string_view::npos ? std::string_view::npos : as - name_end);
    const std::size_t repeat = head.find(" REPEAT ");
    if (repeat == std::string_view::npos) return interval_of(upper);
    return repeat_interval(trim(strip_trailing_semicolons(head.substr(repeat + 8))));
}

// The job named after the statement's first `prefix` bytes (ALTER, RUN and DROP), read as
// CREATE reads it.
LeadingName job_name_after(std::string_view text, std::size_t prefix) {
    LeadingName name = leading_name(
        strip_trailing_semicolons(text.substr(std::min(prefix, text.size()))), fn::lower_text);
    name.end += std::min(prefix, text.size());
    return name;
}

QueryResult job_not_found(std::string_view name) {
    return QueryResult::error("Scheduled job '" + std::string(name) + "' not found");
}

ScheduledJob* find_job(Engine& engine, std::string_view name) {
    for (ScheduledJob& job : engine.features.scheduled_jobs) {
        if (job.name == name) return &job;
    }
    return nullptr;
}

std::size_t remove_jobs(Engine& engine, std::string_view name) {
    return std::erase_if(engine.features.scheduled_jobs,
                         [&](const ScheduledJob& job) { return job.name == name; });
}

// A job name is one object's: a second job of the name is refused, as a second table would be.
std::optional<QueryResult> add_job(Engine& engine, std::string name, std::string sql,
                                   std::uint64_t interval, bool enabled) {
    if (find_job(engine, name) != nullptr) {
        return QueryResult::error("scheduled job \"" + name + "\" already exists", "42710");
    }
    engine.features.scheduled_jobs.push_back(
        {std::move(name), std::move(sql), interval, unix_now_seconds() + interval, enabled});
    return std::nullopt;
}

}  // namespace

QueryResult create_scheduled_job(Engine& engine, std::string_view text) {
    const std::string upper = mask_upper(text);
    const LeadingName name = job_name_after(text, 20);
    if (name.name.empty()) {
        return QueryResult::error("CREATE SCHEDULED JOB: missing job name", "42601");
    }
    const Result<std::uint64_t> interval = job_interval(upper, name.end);
    if (!interval) return QueryResult::error(interval.error(), "22023");
    std::string sql = "SELECT 1";
    if (const std::size_t as = upper.find(" AS ", name.end); as != std::string::npos) {
        // A quoted statement is read as the literal it is, so a quote inside it, doubled in
        // the literal, is one quote again in the statement that runs.
        const std::string_view statement = strip_trailing_semicolons(trim(text.substr(as + 4)));
        const std::optional<std::string> literal = read_quoted_literal(statement);
        sql = literal ? *literal : std::string(statement);
    }
    const std::string tag = "CREATE SCHEDULED JOB " + name.name;
    if (auto refused = add_job(engine, name.name, std::move(sql), *interval, true)) {
        return std::move(*refused);
    }
    return QueryResult::command(tag);
}

QueryResult alter_scheduled_job(Engine& engine, std::string_view text) {
    const LeadingName name = job_name_after(text, 19);
    const std::string action =
        to_upper_ascii(trim(strip_trailing_semicolons(text.substr(name.end))));
    ScheduledJob* job = find_job(engine, name.name);
    if (job != nullptr && action.starts_with("ENABLE")) {
        job->enabled = true;
        return QueryResult::command("JOB " + name.name + " ENABLED");
    }
    if (job != nullptr && action.size() != 6 && action.starts_with("DISABLE")) {
        job->enabled = false;
        return QueryResult::command("JOB " + name.name + " DISABLED");
    }
    return job_not_found(name.name);
}

// The job's statement runs through the statement road (logged and answered like any); a job
// that runs itself stops at the road's nesting limit, where that run fails.
QueryResult run_scheduled_job(Engine& engine, std::string_view text) {
    const std::string name = job_name_after(text, 17).name;
    const ScheduledJob* job = find_job(engine, name);
    if (job == nullptr) return job_not_found(name);
    const std::string sql = job->sql;  // the run may change the job list
    const QueryResult inner = run_nested_statement(engine, sql);
    const std::string key = "job_history:" + name + ":" + std::to_string(unix_now_seconds());
    engine.features.compat_objects[key] =
        std::string(inner.ok ? "SUCCEEDED" : "FAILED") + "|" + inner.message;
    return QueryResult::command("RUN JOB " + name + " — " + (inner.ok ? "OK" : "FAILED"));
}

QueryResult drop_scheduled_job(Engine& engine, std::string_view text) {
    const std::string name = job_name_after(text, 18).name;
    if (remove_jobs(engine, name) == 0) return job_not_found(name);
    return QueryResult::command("DROP SCHEDULED JOB " + name);
}

QueryResult dbms_scheduler_create_job(Engine& engine, std::string_view text) {
    std::string name = named_arg_value(text, "job_name").value_or("unnamed_job");
    std::string action = named_arg_value(text, "job_action").value_or("");
    const std::string interval =
        to_upper_ascii(named_arg_value(text, "repeat_interval").value_or("FREQ=DAILY"));
    const bool enabled = !contains(to_upper_ascii(text), "ENABLED => FALSE");
    if (auto refused = add_job(engine, std::move(name), std::move(action),
                               contains(interval, "HOURLY") ? kHour : kDay, enabled)) {
        return std::move(*refused);
    }
    return QueryResult::command("DBMS_SCHEDULER");
}

QueryResult dbms_scheduler_drop_job(Engine& engine, std::string_view text) {
    if (std::optional<std::string_view> argument = argument_text(text)) {
        (void)remove_jobs(engine, fn::lower_text(unquote_argument(*argument)));
    }
    return QueryResult::command("DBMS_SCHEDULER");
}

}  // namespace kivdb
