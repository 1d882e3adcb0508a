// The entry operations: parsing dispatched by source, and the run of a plan's actions.
#include "migration/migration.h"

#include "backup/sql_dump.h"
#include "core/text_util.h"
#include "migration/csv_import.h"
#include "migration/dump_statement_check.h"
#include "migration/mysqldump_translation.h"
#include "migration/pg_dump_translation.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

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
    for (const MigrationAction& action : actions) {
        ++report.executed;
        if (never_runs(action)) {
            ++report.succeeded;
            continue;
        }
        std::string failure;
        if (std::optional<std::string> refusal = dump_statement_refusal(action)) {
            failure = std::move(*refusal);
        } else {
            const QueryResult result = run_action(engine, action.sql);
            if (result.ok || repaired_by_creating_sequence(engine, action, result) ||
                already_made(action, result)) {
                ++report.succeeded;
                continue;
            }
            failure = result.message;
        }
        ++report.failed;
        if (report.errors.size() < kMaxMigrationErrors) {
            report.errors.push_back("[" + action.kind + "] " + action.table + ": " + failure);
        }
    }
    return report;
}

}  // namespace kivdb
