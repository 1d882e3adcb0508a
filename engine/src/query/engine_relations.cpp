// Engine relations: one row per record the engine keeps, built on demand. The relations of
// tuning advice, waits, tensor rejects, encryption keys, the consensus log and standby lag
// have no statement that makes their records: they answer their columns and no rows.
#include "query/engine_relations.h"

#include <algorithm>
#include <chrono>

#include "core/keywords.h"
#include "core/secret_redaction.h"
#include "core/text_util.h"
#include "core/volatile_draws.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Answers a relation name with a result set built from the engine's own records. A lookup scans
// kEngineRelations for the name, and the function pointer found there copies records into cells
// and hands them over with the column definitions. Cells and columns are matched by position
// alone, so the two lists in a builder must change together. Entries flagged server_state are
// noted as such a read before their rows are built. In the other direction, record_ash_sample
// stores the samples that ash_history lists, and kAshTextBytes bounds their text.
constexpr std::size_t kAshTextBytes = 80;

ResultColumn text_column(std::string name) { return {std::move(name), 25, ValueType::Text}; }
// The builders fill int8 columns with decimal text from std::to_string; only the column definition
// says that the cell is a number.
ResultColumn int8_column(std::string name) { return {std::move(name), 20, ValueType::BigInt}; }

// Unlike the nullopt given for an unknown name, this is a relation that was found: its columns are
// described although no row comes.
QueryResult empty_relation(std::vector<ResultColumn> columns) {
    return QueryResult::rowset(std::move(columns), {});
}

// Rows keep the order in which the engine holds the points, with no sorting here.
QueryResult restore_points(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const RestorePoint& point : engine.features.restore_points) {
        rows.push_back({point.name, std::to_string(point.created_at)});
    }
    return QueryResult::rowset({text_column("name"), int8_column("created_at")}, std::move(rows));
}

QueryResult awr_snapshots(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const WorkloadSnapshot& snapshot : engine.features.workload_snapshots) {
        rows.push_back({std::to_string(snapshot.id), std::to_string(snapshot.taken_at),
                        std::to_string(snapshot.queries), std::to_string(snapshot.other)});
    }
    return QueryResult::rowset({int8_column("snap_id"), int8_column("snap_time"),
                                int8_column("total_queries"), int8_column("total_time_us")},
                               std::move(rows));
}

QueryResult top_sql(const Engine&) {
    return QueryResult::rowset(
        {text_column("sql_text"), int8_column("executions"), int8_column("avg_time_us")},
        {{"(AWR snapshots needed)", "0", "0"}});
}

// Statements whose runs average more than kSlowRunMicros, the one run latest first: what the
// console lists as slow.
QueryResult slow_queries(const Engine& engine) {
    // In microseconds, so a statement counts as slow when its average run is over 100 ms.
    constexpr std::uint64_t kSlowRunMicros = 100'000;
    std::vector<StatementStats> slow;
    // Matching entries are moved out below, which is right only while entries() hands out a list
    // that nothing else reads afterwards.
    for (StatementStats& stats : engine.activity->statements.entries()) {
        // The total is compared with the threshold times the runs, so no remainder is lost: 3 runs
        // taking 300,001 us qualify, though integer division would give exactly 100,000. The test
        // for zero executions also protects the division made when the rows are built.
        if (stats.executions > 0 && stats.elapsed_us > kSlowRunMicros * stats.executions) {
            slow.push_back(std::move(stats));
        }
    }
    // Stable, so statements with the same last_run keep the order entries() gave them.
    std::stable_sort(slow.begin(), slow.end(),
                     [](const auto& a, const auto& b) { return a.last_run > b.last_run; });
    std::vector<ResultRow> rows;
    for (const StatementStats& stats : slow) {
        // elapsed_ms is the average of one run and not the total, cut to whole milliseconds:
        // 450,000 us over 3 runs gives 150,000 us, shown as 150.
        rows.push_back({std::to_string(stats.last_run), stats.text,
                        std::to_string(stats.elapsed_us / stats.executions / 1000),
                        std::to_string(stats.executions)});
    }
    return QueryResult::rowset({int8_column("last_run"), text_column("sql_text"),
                                int8_column("elapsed_ms"), int8_column("executions")},
                               std::move(rows));
}

QueryResult tuning_advisor(const Engine&) {
    return empty_relation(
        {text_column("table_name"), text_column("column_name"), text_column("recommendation")});
}

QueryResult wait_events(const Engine&) {
    return empty_relation(
        {text_column("event"), int8_column("waits"), int8_column("total_wait_us")});
}

QueryResult vector_indexes(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const VectorIndexDef& index : engine.features.vector_indexes) {
        rows.push_back({index.name, index.table, index.column, index.method});
    }
    return QueryResult::rowset({text_column("index_name"), text_column("table_name"),
                                text_column("column_name"), text_column("algorithm")},
                               std::move(rows));
}

// The cells are an event's fields under the column names of a change record: event_type stands
// under table_name, actor under column_name, action under old_value and hash under new_value. The
// ledger builder shows the same fields under names closer to their own, without severity and
// status.
QueryResult contraventions(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const ContraventionRecord& event : engine.features.contraventions) {
        rows.push_back({std::to_string(event.id), event.event_type, event.actor, event.action,
                        event.hash, event.severity, event.status});
    }
    return QueryResult::rowset(
        {int8_column("id"), text_column("table_name"), text_column("column_name"),
         text_column("old_value"), text_column("new_value"), text_column("severity"),
         text_column("status")},
        std::move(rows));
}

// The security events as a ledger: each event's id and its first four texts.
QueryResult ledger(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const ContraventionRecord& event : engine.features.contraventions) {
        rows.push_back(
            {std::to_string(event.id), event.event_type, event.actor, event.action, event.hash});
    }
    return QueryResult::rowset({int8_column("id"), text_column("event"), text_column("actor"),
                                text_column("detail"), text_column("chain_hash")},
                               std::move(rows));
}

// The id goes out under a text column, unlike the int8 ids of the contravention relations, so
// clients are told to read it as text.
QueryResult tickets(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const Ticket& ticket : engine.tickets.tickets) {
        rows.push_back({std::to_string(ticket.id), ticket.category, ticket.status, ticket.subject});
    }
    return QueryResult::rowset({text_column("ticket_id"), text_column("category"),
                                text_column("status"), text_column("subject")},
                               std::move(rows));
}

// Every model reads "trained", whether or not it holds a trained network.
QueryResult models(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& entry : engine.features.models.models)
        rows.push_back({entry.first, "trained"});
    return QueryResult::rowset({text_column("model_name"), text_column("status")}, std::move(rows));
}

QueryResult tde_keys(const Engine&) {
    return empty_relation({text_column("key_id"), text_column("algorithm"), text_column("status")});
}

QueryResult raft_log(const Engine&) {
    return empty_relation({text_column("term"), text_column("index"), text_column("entry")});
}

QueryResult replication_lag(const Engine&) {
    return empty_relation({text_column("standby"), text_column("lag_bytes")});
}

QueryResult model_versions(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const ModelEvent& version : engine.features.models.versions) {
        rows.push_back(
            {version.model, std::to_string(version.version), std::to_string(version.at)});
    }
    return QueryResult::rowset(
        {text_column("model"), int8_column("version"), int8_column("created_at")}, std::move(rows));
}

QueryResult tensor_rejects(const Engine&) {
    return empty_relation({text_column("table_name"), text_column("col"), text_column("value"),
                           text_column("similarity")});
}

// Masking and cutting happen when record_ash_sample stores a sample, so the text is passed on here
// as it was kept. The asking session stored with it is not among the columns.
QueryResult ash_history(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& sample : engine.activity->queries.samples()) {
        rows.push_back({std::to_string(sample.sample_time), sample.sql_text});
    }
    return QueryResult::rowset({int8_column("sample_time"), text_column("sql_text")},
                               std::move(rows));
}

// Flags are spelled differently from one relation to the next: YES and NO for tablespaces, Y and N
// for scheduler jobs, t and f for audit policies. Queries compare with these texts, so the
// spellings are not interchangeable.
const char* yes_no(bool flag) { return flag ? "YES" : "NO"; }

QueryResult tablespaces(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& space : engine.tablespaces) {
        rows.push_back({space.name, std::to_string(space.size_mb), std::to_string(space.used_mb),
                        yes_no(space.autoextend), yes_no(space.is_default)});
    }
    return QueryResult::rowset(
        {text_column("tablespace_name"), int8_column("max_size_mb"), int8_column("used_size_mb"),
         text_column("autoextend"), text_column("is_default")},
        std::move(rows));
}

// Gives one row for each tablespace, as each record carries a single data_file. size_mb is the
// same value that the tablespaces builder shows as max_size_mb.
QueryResult data_files(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& space : engine.tablespaces) {
        rows.push_back({space.data_file, space.name, std::to_string(space.size_mb)});
    }
    return QueryResult::rowset(
        {text_column("file_name"), text_column("tablespace_name"), int8_column("size_mb")},
        std::move(rows));
}

// Disabled jobs are listed too, marked N. Four names in the table below share this builder, so a
// change to its columns shows under all of them.
QueryResult scheduler_jobs(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const ScheduledJob& job : engine.features.scheduled_jobs) {
        rows.push_back(
            {job.name, job.sql, std::to_string(job.interval_seconds), job.enabled ? "Y" : "N"});
    }
    return QueryResult::rowset({text_column("job_name"), text_column("job_action"),
                                int8_column("interval_seconds"), text_column("enabled")},
                               std::move(rows));
}

// The run records are kept as "job_history:{name}:{unix seconds}" -> "{status}|{message}".
QueryResult job_history(const Engine& engine) {
    constexpr std::string_view kPrefix = "job_history:";
    std::vector<ResultRow> rows;
    const auto& objects = engine.features.compat_objects;
    // The keys are ordered, so those with the prefix stand together: lower_bound finds the first,
    // and the loop ends at the first key without it. Rows therefore come in key order, by the text
    // of name and time, not by when the jobs ran.
    for (auto it = objects.lower_bound(std::string(kPrefix));
         it != objects.end() && it->first.starts_with(kPrefix); ++it) {
        const std::string_view key = std::string_view(it->first).substr(kPrefix.size());
        // The last colon is taken because a job's name may hold colons itself:
        // `etl:daily:1700000000` splits into `etl:daily` and `1700000000`.
        const std::size_t colon = key.rfind(':');
        // The first bar is taken, so a message may hold more of them: `FAILED|a|b` gives the
        // status `FAILED` and the message `a|b`.
        const std::size_t bar = it->second.find('|');
        // A record lacking either separator is left out. Without this check npos + 1 would wrap to
        // 0, and the whole text would appear as the time or the message.
        if (colon == std::string_view::npos || bar == std::string::npos) continue;
        rows.push_back({std::string(key.substr(0, colon)), it->second.substr(0, bar),
                        std::string(key.substr(colon + 1)), it->second.substr(bar + 1)});
    }
    return QueryResult::rowset({text_column("job_name"), text_column("status"),
                                int8_column("run_timestamp"), text_column("message")},
                               std::move(rows));
}

// The audit policies CREATE AUDIT POLICY keeps, in creation order, with their actions joined as
// written and whether AUDIT POLICY has switched them on.
QueryResult audit_policies(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const AuditPolicy& policy : engine.admin.audit_policies) {
        std::string actions;
        // The separator goes before each action but the first, as in `SELECT, INSERT`; a policy
        // without actions gives an empty text.
        for (const std::string& action : policy.actions) {
            actions += (actions.empty() ? "" : ", ") + action;
        }
        rows.push_back({policy.name, std::move(actions), policy.enabled ? "t" : "f"});
    }
    return QueryResult::rowset(
        {text_column("policy_name"), text_column("actions"), {"enabled", 16, ValueType::Boolean}},
        std::move(rows));
}

// The queue tables DBMS_AQADM.CREATE_QUEUE_TABLE made; their queues are V$AQ_QUEUES'.
QueryResult queue_tables(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const std::string& table : engine.features.packages.queue_tables) rows.push_back({table});
    return QueryResult::rowset({text_column("queue_table")}, std::move(rows));
}

// Ties a name to its builder. A plain function pointer is enough because builders take all they
// need from the engine, and it lets the table be constexpr.
struct EngineRelation {
    std::string_view name;
    QueryResult (*rows)(const Engine&);
    bool server_state = false;  // shows the running server's activity, which replay does not see
};

// Several names may point to one builder, and the first match wins, so a name should stand here
// once. A new builder that reads engine.activity needs true as its third field: left out, it
// defaults to false and the read goes unnoted.
constexpr EngineRelation kEngineRelations[] = {
    {"kiv_restore_points", restore_points},
    {"kiv_awr_snapshots", awr_snapshots},
    {"kiv_top_sql", top_sql, true},
    {"v$slow_queries", slow_queries, true},
    {"kiv_tuning_advisor", tuning_advisor},
    {"kiv_wait_events", wait_events, true},
    {"kiv_vector_indexes", vector_indexes},
    {"kiv_contraventions", contraventions},
    {"contravention_ledger", contraventions},
    {"ledger", ledger},
    {"kiv_model_versions", model_versions},
    {"kiv_tensor_rejects", tensor_rejects},
    {"kiv_ash_history", ash_history, true},
    {"dba_tablespaces", tablespaces},
    {"dba_data_files", data_files},
    {"dba_scheduler_jobs", scheduler_jobs},
    {"kiv_scheduled_jobs", scheduler_jobs},
    {"kivdb_scheduled_jobs", scheduler_jobs},
    {"pg_scheduler_jobs", scheduler_jobs},
    {"kivdb_job_history", job_history},
    {"audit_policies", audit_policies},
    {"kiv_queue_tables", queue_tables},
    {"kivdb_tickets", tickets},
    {"__kivdb_tickets", tickets},
    {"tickets", tickets},
    {"kivdb_models", models},
    {"kivdb_tde_keys", tde_keys},
    {"kivdb_raft_log", raft_log},
    {"kivdb_replication_lag", replication_lag},
};

// Compares the whole name, ignoring ASCII case, so a schema prefix makes it unknown. The pointer
// leads into the constant table and stays valid for the whole run; nullptr means no such relation.
const EngineRelation* find_engine_relation(std::string_view name) {
    for (const EngineRelation& relation : kEngineRelations) {
        if (iequals_ascii(relation.name, name)) return &relation;
    }
    return nullptr;
}

}  // namespace

std::optional<QueryResult> engine_relation_rows(const Engine& engine, std::string_view name) {
    const EngineRelation* relation = find_engine_relation(name);
    if (relation == nullptr) return std::nullopt;
    // Noted only when rows are really asked for: is_engine_relation shares the lookup but leaves
    // no such mark.
    if (relation->server_state) note_server_state_read();
    return relation->rows(engine);
}

bool is_engine_relation(std::string_view name) { return find_engine_relation(name) != nullptr; }

void record_ash_sample(Engine& engine, std::string_view sql) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // Masked before it is cut, so that a cut never leaves part of a secret behind.
    const std::string masked = redact_secrets(sql);
    // A clock set before 1970 gives negative seconds, which the unsigned cast would turn into a
    // huge time, so 0 is stored instead. The 80 bytes are counted on the masked text, whose length
    // may differ from that of sql.
    engine.activity->queries.record({seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds),
                                     std::string(truncate_utf8(masked, kAshTextBytes)),
                                     engine.statement().asking_session});
}

}  // namespace kivdb
