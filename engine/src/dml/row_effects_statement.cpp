// Running a row-effects record as a statement.
#include "dml/row_effects_statement.h"

#include <string>

#include "dml/row_effects.h"
#include "dml/row_effects_record.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// A changed row counts once, although it is held as a before and after pair.
std::uint64_t rows_written(const RowEffects& effects) {
    std::uint64_t rows = 0;
    for (const TableEffects& table : effects.tables) {
        rows += table.added.size() + table.changed.size() + table.removed.size();
    }
    return rows;
}

QueryResult run_in_scope(Engine& engine, std::string_view record) {
    // Decoded before it is logged, so a malformed record is refused without reaching the log.
    Result<RowEffects> effects = decode_row_effects(record);
    if (!effects) return QueryResult::error(effects.error());
    // Logged before any prelude or row is applied: when this fails, the function returns with
    // neither run.
    if (Status logged = record_statement(engine, record, /*queue_in_transaction=*/true); !logged) {
        return QueryResult::error("WAL write failed: " + logged.error() +
                                  " — mutation aborted for data safety");
    }
    // These must finish before the rows are applied, since the rows may belong to tables they
    // create or reshape. The first failure ends the run.
    for (const std::string& statement : effects->preludes) {
        QueryResult prelude = run_nested_statement(engine, statement);
        if (!prelude.ok) return prelude;
    }
    if (Status applied = apply_row_effects(engine, *effects); !applied) {
        return QueryResult::error(applied.error());
    }
    return QueryResult::command("ROW EFFECTS " + std::to_string(rows_written(*effects)));
}

}  // namespace

QueryResult run_row_effects(Engine& engine, std::string_view record) {
    StatementScope scope(engine);
    QueryResult result = run_in_scope(engine, record);
    // Reached on every outcome, because the early returns are all inside run_in_scope.
    scope.finish(result.ok);
    return result;
}

}  // namespace kivdb
