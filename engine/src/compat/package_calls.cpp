// The data pump, replication (KivGate), resource manager and advanced-queue package calls: each
// family keeps names and states in memory (the V$ views list them) and answers in fixed words; no
// job, process, limit or message exists behind them.
#include <string>
#include <utility>
#include <vector>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The call's arguments: the text between the first "(" and the last ")" cut at commas, each
// trimmed and stripped of single quotes; none without parentheses or between empty ones.
std::vector<std::string> call_arguments(std::string_view text) {
    std::vector<std::string> arguments;
    const std::optional<std::string_view> inside = argument_text(text);
    if (!inside || trim(*inside).empty()) return arguments;
    for (std::string_view piece : split_plain(*inside, ',')) {
        arguments.emplace_back(unquote_argument(piece));
    }
    return arguments;
}

std::string argument(const std::vector<std::string>& arguments, std::size_t i) {
    return i < arguments.size() ? arguments[i] : std::string();
}

// The first of `operations` the upper-cased call contains, or its size when none.
template <std::size_t N>
std::size_t operation_of(std::string_view upper,
                         const std::array<std::string_view, N>& operations) {
    for (std::size_t i = 0; i < N; ++i) {
        if (contains(upper, operations[i])) return i;
    }
    return N;
}

QueryResult with_one_text_row(std::string tag, std::string column, std::string value,
                              std::uint64_t affected) {
    QueryResult result =
        QueryResult::rowset({{std::move(column), 25, ValueType::Text}}, {{std::move(value)}});
    result.message = std::move(tag);
    result.affected = affected;
    return result;
}

// --- data pump ---

QueryResult datapump_set_state(Engine& engine, const std::string& job, std::string_view state,
                               std::string_view word) {
    auto& jobs = engine.features.packages.datapump_jobs;
    const auto found = jobs.find(job);
    if (found == jobs.end()) return QueryResult::error("DATAPUMP job '" + job + "' not found");
    found->second.state = state;
    return QueryResult::command("DATAPUMP JOB " + job + " " + std::string(word));
}

// --- replication ---

QueryResult add_process(Engine& engine, const std::string& name, std::string_view kind) {
    engine.features.packages.replication[name] = {std::string(kind), "STOPPED", name + ".trail"};
    return QueryResult::command("KIVGATE " + std::string(kind) + " " + name + " ADDED");
}

QueryResult process_not_found(const std::string& name) {
    return QueryResult::error("KivGate process '" + name + "' not found");
}

}  // namespace

QueryResult exec_datapump(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::vector<std::string> args = call_arguments(text);
    static constexpr std::array<std::string_view, 4> kOperations = {"OPEN", "ADD_FILE", "START_JOB",
                                                                    "STOP_JOB"};
    switch (operation_of(upper, kOperations)) {
        case 0: {
            auto& jobs = engine.features.packages.datapump_jobs;
            const std::string operation = args.empty() ? "PUBLIC" : args[0];
            const std::string mode = args.size() < 2 ? "FULL" : args[1];
            const std::string job = "DP_" + operation + "_" + std::to_string(jobs.size() + 1);
            jobs[job] = {mode, "DEFINING"};
            return with_one_text_row("DATAPUMP JOB " + job + " OPENED", "job_name", job, 0);
        }
        case 1:
            return QueryResult::command("DATAPUMP FILE " + argument(args, 0) + " ADDED");
        case 2:
            return datapump_set_state(engine, argument(args, 0), "EXECUTING", "STARTED");
        case 3:
            return datapump_set_state(engine, argument(args, 0), "STOPPED", "STOPPED");
        default:
            return QueryResult::error("Unsupported DBMS_DATAPUMP operation");
    }
}

QueryResult exec_replication_package(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::string name = argument(call_arguments(text), 0);
    auto& processes = engine.features.packages.replication;
    static constexpr std::array<std::string_view, 8> kOperations = {
        "ADD_EXTRACT",  "ADD_REPLICAT",  "START_EXTRACT",  "START_REPLICAT",
        "STOP_EXTRACT", "STOP_REPLICAT", "DELETE_EXTRACT", "DELETE_REPLICAT"};
    const std::size_t operation = operation_of(upper, kOperations);
    if (operation == 0) return add_process(engine, name, "EXTRACT");
    if (operation == 1) return add_process(engine, name, "REPLICAT");
    if (operation >= kOperations.size()) {
        return QueryResult::error("Unsupported DBMS_GOLDENGATE operation");
    }
    const auto found = processes.find(name);
    if (found == processes.end()) return process_not_found(name);
    if (operation <= 3) {
        found->second.state = "RUNNING";
        return QueryResult::command("KIVGATE " + name + " STARTED");
    }
    if (operation <= 5) {
        found->second.state = "STOPPED";
        return QueryResult::command("KIVGATE " + name + " STOPPED");
    }
    processes.erase(found);
    return QueryResult::command("KIVGATE " + name + " DELETED");
}

QueryResult exec_resource_manager(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::vector<std::string> args = call_arguments(text);
    auto& plans = engine.features.packages.resource_plans;
    const std::string plan = to_lower_ascii(argument(args, 0));
    if (contains(upper, "CREATE_PLAN_DIRECTIVE")) {
        const auto found = plans.find(plan);
        if (found == plans.end()) {
            return QueryResult::error("Resource plan '" + plan + "' not found");
        }
        const std::string group = argument(args, 1);
        const std::uint32_t cpu = parse_u32(argument(args, 2)).value_or(10);
        found->second.push_back({group, cpu});
        return QueryResult::command("DIRECTIVE " + plan + " → " + group + " (" +
                                    std::to_string(cpu) + "% CPU)");
    }
    if (contains(upper, "CREATE_PLAN")) {
        if (plan.empty()) {
            return QueryResult::error("DBMS_RESOURCE_MANAGER.CREATE_PLAN: plan_name required");
        }
        plans[plan] = {};
        return QueryResult::command("RESOURCE PLAN " + plan + " CREATED");
    }
    if (contains(upper, "DELETE_PLAN")) {
        plans.erase(plan);
        return QueryResult::command("RESOURCE PLAN " + plan + " DELETED");
    }
    return QueryResult::error("Unsupported DBMS_RESOURCE_MANAGER operation");
}

QueryResult exec_aq(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::vector<std::string> args = call_arguments(text);
    const std::string first = argument(args, 0);
    PackageRegistries& packages = engine.features.packages;
    if (contains(upper, "CREATE_QUEUE_TABLE")) {
        if (first.empty()) {
            return QueryResult::error("DBMS_AQADM.CREATE_QUEUE_TABLE: queue_table required");
        }
        packages.queue_tables.insert(first);
        return QueryResult::command("QUEUE TABLE " + first + " CREATED");
    }
    if (contains(upper, "CREATE_QUEUE")) {
        if (first.empty())
            return QueryResult::error("DBMS_AQADM.CREATE_QUEUE: queue_name required");
        packages.queues[first] = {argument(args, 1), "RAW"};
        return QueryResult::command("QUEUE " + first + " CREATED");
    }
    for (const auto& [operation, started] :
         {std::pair{"START_QUEUE", true}, {"STOP_QUEUE", false}}) {
        if (!contains(upper, operation)) continue;
        if (const auto queue = packages.queues.find(first); queue != packages.queues.end()) {
            queue->second.started = started;
        }
        return QueryResult::command("QUEUE " + first + (started ? " STARTED" : " STOPPED"));
    }
    if (contains(upper, "ENQUEUE")) {
        return QueryResult::command("ENQUEUED to " + first + " (" +
                                    std::to_string(argument(args, 1).size()) + " bytes)");
    }
    if (contains(upper, "DEQUEUE")) {
        return with_one_text_row("DEQUEUED from " + first, "payload", "<message>", 1);
    }
    return QueryResult::error("Unsupported AQ operation");
}

}  // namespace kivdb
