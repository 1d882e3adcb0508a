// The entry operations: parsing dispatched by source, and the run of a plan's actions.
#include "migration/migration.h"

#include <algorithm>
#include <optional>

#include "backup/sql_dump.h"
#include "core/text_util.h"
#include "migration/csv_import.h"
#include "migration/dump_statement_check.h"
#include "migration/mysqldump_translation.h"
#include "migration/pg_dump_translation.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Rows of one table that run as one statement: a single log record for many rows, and an
// answer from the same statement path a multi-row INSERT takes.
constexpr std::size_t kBatchRows = 1000;
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

bool never_runs(const MigrationAction& action) {
    return action.kind == "ignored" || action.kind == "create_index";
}

bool mentions(const std::string& message, std::string_view words) {
    return message.find(words) != std::string::npos;
}

// Every text that enters the engine is valid UTF-8, as the doors see to for theirs; a dump's
// stray bytes (or an escape that spells one) become U+FFFD here.
QueryResult run_action(Engine& engine, const std::string& sql) {
    if (first_invalid_utf8(sql) == sql.size()) return run_nested_statement(engine, sql);
    return run_nested_statement(engine, sanitize_utf8(sql));
}

// A setval on a sequence the dump never created: the sequence is made and the call repeated.
bool repaired_by_creating_sequence(Engine& engine, const MigrationAction& action,
                                   const QueryResult& failure) {
    if (action.kind != "set_val" || !mentions(failure.message, "does not exist")) return false;
    if (!run_nested_statement(engine, "CREATE SEQUENCE " + dump_name(action.table)).ok) {
        return false;
    }
    return run_action(engine, action.sql).ok;
}

// A table or sequence that is there already counts as made: a dump restored over an earlier
// import, or a sequence a SERIAL column of the dump's table already owns.
bool already_made(const MigrationAction& action, const QueryResult& failure) {
    return (action.kind == "create_table" || action.kind == "create_sequence") &&
           mentions(failure.message, "already exists");
}

// Runs one action on its own and counts it in `report`, with its failure's text.
void run_one(Engine& engine, const MigrationAction& action, MigrationReport& report) {
    ++report.executed;
    if (never_runs(action)) {
        ++report.succeeded;
        return;
    }
    std::string failure;
    if (std::optional<std::string> refusal = dump_statement_refusal(action)) {
        failure = std::move(*refusal);
    } else {
        const QueryResult result = run_action(engine, action.sql);
        if (result.ok || repaired_by_creating_sequence(engine, action, result) ||
            already_made(action, result)) {
            ++report.succeeded;
            return;
        }
        failure = result.message;
    }
    ++report.failed;
    if (report.errors.size() < kMaxMigrationErrors) {
        report.errors.push_back("[" + action.kind + "] " + action.table + ": " + failure);
    }
}

// Whether `action` is a row that can join a batch begun by `first`: the same table and the same
// text before the values, and nothing the dump checks refuse.
bool joins_batch(const MigrationAction& first, const MigrationAction& action) {
    return action.kind == "insert" && action.row_at > 0 && action.row_at == first.row_at &&
           action.table == first.table &&
           action.sql.compare(0, action.row_at, first.sql, 0, first.row_at) == 0 &&
           !dump_statement_refusal(action);
}

// How many actions from `at` on run as one multi-row INSERT; 1 or 0 when the action runs alone.
std::size_t batched_rows(const std::vector<MigrationAction>& actions, std::size_t at) {
    const MigrationAction& first = actions[at];
    if (!joins_batch(first, first)) return 0;
    std::size_t bytes = first.sql.size();
    std::size_t end = at + 1;
    while (end < actions.size() && end - at < kBatchRows && bytes < kBatchBytes &&
           joins_batch(first, actions[end])) {
        bytes += actions[end].sql.size() - actions[end].row_at + 2;
        ++end;
    }
    return end - at;
}

// The batch's rows under the first one's head, in order.
std::string batch_statement(const std::vector<MigrationAction>& actions, std::size_t at,
                            std::size_t rows) {
    std::string sql = actions[at].sql;
    for (std::size_t k = at + 1; k < at + rows; ++k) {
        sql += ", ";
        sql.append(actions[k].sql, actions[k].row_at);
    }
    return sql;
}

}  // namespace

MigrationPlan parse_migration(MigrationSource source, std::string_view content) {
    switch (source) {
        case kMigrationFromPostgres:
            return translate_pg_dump(content);
        case kMigrationFromMysql:
            return translate_mysqldump(content);
        default:
            return import_csv(content, kDefaultCsvTable);
    }
}

MigrationPlan import_csv_actions(std::string_view content, std::string_view table) {
    return import_csv(content, table);
}

MigrationReport execute_migration(Engine& engine, const std::vector<MigrationAction>& actions) {
    MigrationReport report;
    report.total = actions.size();
    for (std::size_t at = 0; at < actions.size();) {
        const std::size_t rows = batched_rows(actions, at);
        if (rows > 1 && run_action(engine, batch_statement(actions, at, rows)).ok) {
            report.executed += rows;
            report.succeeded += rows;
            at += rows;
            continue;
        }
        // A failed batch changed nothing: its rows run alone, each answering for itself.
        for (const std::size_t end = at + std::max<std::size_t>(rows, 1); at < end; ++at) {
            run_one(engine, actions[at], report);
        }
    }
    return report;
}

}  // namespace kivdb
