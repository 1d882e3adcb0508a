// The data pump, replication (KivGate), resource manager and advanced-queue package calls: each
// family keeps names and states in memory (the V$ views list them) and answers in fixed words; no
// job, process or limit exists behind them. A queue keeps the payloads enqueued on it until they
// are dequeued.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/package_arguments.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

using Parameters = std::span<const NamedParameter>;

// The parameters each call accepts by name: those the handler reads at their positions, and
// the other parameters of the call, accepted and ignored.
constexpr NamedParameter kDatapumpOpen[] = {
    {"operation", 0}, {"job_mode", 1}, {"remote_link"}, {"job_name"}, {"version"}};
constexpr NamedParameter kDatapumpAddFile[] = {
    {"handle"}, {"filename", 0}, {"directory"}, {"filesize"}, {"filetype"}};
// START_JOB and STOP_JOB share this table; their handle is the job name that OPEN answered with.
constexpr NamedParameter kDatapumpJob[] = {
    {"handle", 0}, {"immediate"}, {"keep_master"}, {"delay"}};
constexpr NamedParameter kExtract[] = {{"extract_name", 0}};
constexpr NamedParameter kReplicat[] = {{"replicat_name", 0}};
constexpr NamedParameter kPlan[] = {{"plan", 0}, {"comment"}};
// cpu_p1 and mgmt_p1 are two names for the CPU share at position 2; when both are given, the later
// one stands.
constexpr NamedParameter kPlanDirective[] = {
    {"plan", 0}, {"group_or_subplan", 1}, {"cpu_p1", 2}, {"mgmt_p1", 2}, {"comment"}};
constexpr NamedParameter kQueueTable[] = {{"queue_table", 0}, {"queue_payload_type"},
                                          {"sort_list"},      {"multiple_consumers"},
                                          {"storage_clause"}, {"comment"}};
constexpr NamedParameter kQueue[] = {{"queue_name", 0}, {"queue_table", 1}, {"queue_type"},
                                     {"max_retries"},   {"retry_delay"},    {"retention_time"},
                                     {"comment"}};
// START_QUEUE and STOP_QUEUE read the queue name alone, so the enqueue and dequeue switches have
// no separate effect.
constexpr NamedParameter kQueueSwitch[] = {{"queue_name", 0}, {"enqueue"}, {"dequeue"}, {"wait"}};
constexpr NamedParameter kEnqueue[] = {
    {"queue_name", 0}, {"payload", 1}, {"enqueue_options"}, {"message_properties"}, {"msgid"}};
// The payload parameter is accepted but not filled; the dequeued payload comes back as a result
// row instead.
constexpr NamedParameter kDequeue[] = {
    {"queue_name", 0}, {"dequeue_options"}, {"message_properties"}, {"payload"}, {"msgid"}};

// Turns a missing position into an empty string, so handlers that use it cannot tell an absent
// argument from an empty one.
std::string argument(const std::vector<std::string>& arguments, std::size_t i) {
    return i < arguments.size() ? arguments[i] : std::string();
}

// The first of `operations` the upper-cased call contains, or its size when none.
template <std::size_t N>
std::size_t operation_of(std::string_view upper,
                         const std::array<std::string_view, N>& operations) {
    // The order of the table decides, not the place in the text, so a name that contains another
    // must be listed before it.
    for (std::size_t i = 0; i < N; ++i) {
        if (contains(upper, operations[i])) return i;
    }
    return N;
}

// For calls that hand a value back: the tag becomes the message, and the value stands in a single
// row under the given column.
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
    // find is used rather than [], which would create the unknown job instead of refusing it.
    const auto found = jobs.find(job);
    if (found == jobs.end()) return QueryResult::error("DATAPUMP job '" + job + "' not found");
    found->second.state = state;
    return QueryResult::command("DATAPUMP JOB " + job + " " + std::string(word));
}

// --- replication ---

QueryResult add_process(Engine& engine, const std::string& name, std::string_view kind) {
    // Extracts and replicats share one map keyed by name. A process begins stopped, and its trail
    // is derived from the name: e1 gets e1.trail.
    engine.features.packages.replication[name] = {std::string(kind), "STOPPED", name + ".trail"};
    return QueryResult::command("KIVGATE " + std::string(kind) + " " + name + " ADDED");
}

QueryResult process_not_found(const std::string& name) {
    return QueryResult::error("KivGate process '" + name + "' not found");
}

// --- advanced queues ---

// A queue is an object of its own: one nothing created is PostgreSQL's undefined object.
QueryResult queue_not_found(const std::string& name) {
    return QueryResult::error("queue \"" + name + "\" does not exist", "42704");
}

// The oldest payload of the queue, taken out; an empty queue has nothing to give (PostgreSQL's
// no_data_found, as a SELECT INTO that finds no row).
QueryResult dequeue(QueueDef& queue, const std::string& name) {
    // Must come first, because front() and pop_front() are undefined on an empty deque.
    if (queue.messages.empty()) {
        return QueryResult::error("no message in queue \"" + name + "\"", "P0002");
    }
    // The payload is moved out before the pop, which destroys the element it came from.
    std::string payload = std::move(queue.messages.front());
    queue.messages.pop_front();
    return with_one_text_row("DEQUEUED from " + name, "payload", std::move(payload), 1);
}

}  // namespace

// Finds the operation, reads its arguments against the matching table, then acts. Arguments are
// read before any state changes, so a refused call leaves the jobs as they were.
QueryResult exec_datapump(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    static constexpr std::array<std::string_view, 4> kOperations = {"OPEN", "ADD_FILE", "START_JOB",
                                                                    "STOP_JOB"};
    // Runs parallel to kOperations: the index of the operation picks its table, so both arrays
    // must change together.
    static constexpr Parameters kParameters[] = {kDatapumpOpen, kDatapumpAddFile, kDatapumpJob,
                                                 kDatapumpJob};
    const std::size_t operation = operation_of(upper, kOperations);
    if (operation == kOperations.size()) {
        return QueryResult::error("Unsupported DBMS_DATAPUMP operation");
    }
    const auto read = package_arguments(
        text, "DBMS_DATAPUMP." + std::string(kOperations[operation]), kParameters[operation]);
    if (!read) return QueryResult::error(read.error());
    const std::vector<std::string>& args = *read;
    switch (operation) {
        case 0: {
            auto& jobs = engine.features.packages.datapump_jobs;
            // The defaults apply when the list is too short. With no jobs kept, OPEN('EXPORT',
            // 'SCHEMA') gives DP_EXPORT_1 in mode SCHEMA, and OPEN without arguments gives
            // DP_PUBLIC_1 in mode FULL.
            const std::string kind = args.empty() ? "PUBLIC" : args[0];
            const std::string mode = args.size() < 2 ? "FULL" : args[1];
            const std::string job = "DP_" + kind + "_" + std::to_string(jobs.size() + 1);
            jobs[job] = {mode, "DEFINING"};
            // The generated name is returned because START_JOB and STOP_JOB need it as their
            // handle; no rows count as affected.
            return with_one_text_row("DATAPUMP JOB " + job + " OPENED", "job_name", job, 0);
        }
        case 1:
            // The file name is echoed and not stored, and no job is looked up.
            return QueryResult::command("DATAPUMP FILE " + argument(args, 0) + " ADDED");
        case 2:
            return datapump_set_state(engine, argument(args, 0), "EXECUTING", "STARTED");
        // This can only be STOP_JOB, as an unknown operation has already returned.
        default:
            return datapump_set_state(engine, argument(args, 0), "STOPPED", "STOPPED");
    }
}

QueryResult exec_replication_package(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    auto& processes = engine.features.packages.replication;
    // The order carries meaning: even indexes are extracts and odd ones replicats, and each pair
    // is one action (0-1 add, 2-3 start, 4-5 stop, 6-7 delete). STOP_REPLICAT is 5, so it is odd
    // and falls in the stop range tested below.
    static constexpr std::array<std::string_view, 8> kOperations = {
        "ADD_EXTRACT",  "ADD_REPLICAT",  "START_EXTRACT",  "START_REPLICAT",
        "STOP_EXTRACT", "STOP_REPLICAT", "DELETE_EXTRACT", "DELETE_REPLICAT"};
    const std::size_t operation = operation_of(upper, kOperations);
    if (operation >= kOperations.size()) {
        return QueryResult::error("Unsupported DBMS_GOLDENGATE operation");
    }
    const auto read =
        package_arguments(text, "DBMS_GOLDENGATE." + std::string(kOperations[operation]),
                          operation % 2 == 0 ? Parameters(kExtract) : Parameters(kReplicat));
    if (!read) return QueryResult::error(read.error());
    // The name is kept in the case it was written in, so later calls must spell it the same way.
    const std::string name = argument(*read, 0);
    // The two adds return before the lookup because they create the entry that the other
    // operations need to find.
    if (operation == 0) return add_process(engine, name, "EXTRACT");
    if (operation == 1) return add_process(engine, name, "REPLICAT");
    const auto found = processes.find(name);
    if (found == processes.end()) return process_not_found(name);
    // Index 0 and 1 are gone by now, so this means 2 or 3, and the next test means 4 or 5.
    if (operation <= 3) {
        found->second.state = "RUNNING";
        return QueryResult::command("KIVGATE " + name + " STARTED");
    }
    if (operation <= 5) {
        found->second.state = "STOPPED";
        return QueryResult::command("KIVGATE " + name + " STOPPED");
    }
    // What is left is a delete. The message uses `name`, a copy of its own, so it does not depend
    // on the erased entry.
    processes.erase(found);
    return QueryResult::command("KIVGATE " + name + " DELETED");
}

QueryResult exec_resource_manager(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    // CREATE_PLAN is a prefix of CREATE_PLAN_DIRECTIVE, so the longer name stands first; otherwise
    // a directive would be taken for a new plan.
    static constexpr std::array<std::string_view, 3> kOperations = {"CREATE_PLAN_DIRECTIVE",
                                                                    "CREATE_PLAN", "DELETE_PLAN"};
    const std::size_t operation = operation_of(upper, kOperations);
    if (operation == kOperations.size()) {
        return QueryResult::error("Unsupported DBMS_RESOURCE_MANAGER operation");
    }
    const auto read =
        package_arguments(text, "DBMS_RESOURCE_MANAGER." + std::string(kOperations[operation]),
                          operation == 0 ? Parameters(kPlanDirective) : Parameters(kPlan));
    if (!read) return QueryResult::error(read.error());
    const std::vector<std::string>& args = *read;
    auto& plans = engine.features.packages.resource_plans;
    // Plan names are lower-cased, so 'Day' and 'DAY' are one plan.
    const std::string plan = to_lower_ascii(argument(args, 0));
    if (operation == 0) {
        // A directive needs its plan to exist already; it does not create one.
        const auto found = plans.find(plan);
        if (found == plans.end()) {
            return QueryResult::error("Resource plan '" + plan + "' not found");
        }
        const std::string group = argument(args, 1);
        // The share falls back to 10 when it is absent or cannot be read as a number. ('day',
        // 'batch', '40') adds batch with 40, and ('day', 'batch') adds it with 10.
        const std::uint32_t cpu = parse_u32(argument(args, 2)).value_or(10);
        // Directives are appended, so a second one for the same group stands beside the first
        // instead of replacing it.
        found->second.push_back({group, cpu});
        return QueryResult::command("DIRECTIVE " + plan + " → " + group + " (" +
                                    std::to_string(cpu) + "% CPU)");
    }
    if (operation == 1) {
        // An empty name is refused here because it would otherwise become a plan keyed by the
        // empty string.
        if (plan.empty()) {
            return QueryResult::error("DBMS_RESOURCE_MANAGER.CREATE_PLAN: plan_name required");
        }
        // A second CREATE would silently drop the plan's directives.
        if (plans.contains(plan)) {
            return QueryResult::error("Resource plan '" + plan + "' already exists", "42710");
        }
        plans[plan] = {};
        return QueryResult::command("RESOURCE PLAN " + plan + " CREATED");
    }
    // Erasing by key does nothing for an unknown plan, and the answer is DELETED either way.
    plans.erase(plan);
    return QueryResult::command("RESOURCE PLAN " + plan + " DELETED");
}

// Works in two stages: the create operations are answered first, since their names need not exist
// yet, and the others then share one queue lookup.
QueryResult exec_aq(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    // CREATE_QUEUE is looked for where CREATE_QUEUE_TABLE is not.
    static constexpr std::array<std::string_view, 6> kOperations = {
        "CREATE_QUEUE_TABLE", "CREATE_QUEUE", "START_QUEUE", "STOP_QUEUE", "ENQUEUE", "DEQUEUE"};
    // Parallel to kOperations, as in the data pump; start and stop use the same table.
    static constexpr Parameters kParameters[] = {kQueueTable,  kQueue,   kQueueSwitch,
                                                 kQueueSwitch, kEnqueue, kDequeue};
    const std::size_t operation = operation_of(upper, kOperations);
    if (operation == kOperations.size()) return QueryResult::error("Unsupported AQ operation");
    // ENQUEUE and DEQUEUE, at 4 and 5, belong to DBMS_AQ and the administrative calls to
    // DBMS_AQADM. The full name is used in refusals of the arguments.
    const std::string call =
        (operation >= 4 ? "DBMS_AQ." : "DBMS_AQADM.") + std::string(kOperations[operation]);
    const auto read = package_arguments(text, call, kParameters[operation]);
    if (!read) return QueryResult::error(read.error());
    const std::vector<std::string>& args = *read;
    const std::string first = argument(args, 0);
    PackageRegistries& packages = engine.features.packages;
    switch (operation) {
        case 0:
            if (first.empty()) {
                return QueryResult::error("DBMS_AQADM.CREATE_QUEUE_TABLE: queue_table required");
            }
            packages.queue_tables.insert(first);
            return QueryResult::command("QUEUE TABLE " + first + " CREATED");
        case 1:
            if (first.empty()) {
                return QueryResult::error("DBMS_AQADM.CREATE_QUEUE: queue_name required");
            }
            // A new queue begins stopped and empty. Its queue table name is stored as given,
            // without a lookup among the created tables.
            packages.queues[first] = QueueDef{argument(args, 1), "RAW", false, {}};
            return QueryResult::command("QUEUE " + first + " CREATED");
        default:
            break;
    }
    // The queue must exist for the remaining operations. The iterator stays valid through the
    // second switch, since nothing there inserts into or erases from the map.
    const auto queue = packages.queues.find(first);
    if (queue == packages.queues.end()) return queue_not_found(first);
    switch (operation) {
        case 2:
        case 3: {
            // Start and stop differ in this flag and the answer's wording; the payloads already
            // queued are left alone.
            const bool started = operation == 2;
            queue->second.started = started;
            return QueryResult::command("QUEUE " + first + (started ? " STARTED" : " STOPPED"));
        }
        case 4: {
            std::string payload = argument(args, 1);
            // The size is taken before the move, because a moved-from string has no dependable
            // length.
            const std::size_t bytes = payload.size();
            // Payloads join at the back and dequeue takes from the front, so they leave in the
            // order they came.
            queue->second.messages.push_back(std::move(payload));
            return QueryResult::command("ENQUEUED to " + first + " (" + std::to_string(bytes) +
                                        " bytes)");
        }
        // Operation 5, DEQUEUE: the others have returned by now.
        default:
            return dequeue(queue->second, first);
    }
}

}  // namespace kivdb
