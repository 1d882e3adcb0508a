// execute_sql: entry strip and transaction words, registry offer, fast paths, normalisation,
// then the dispatch table in first-match order.
#include "statement/execute_sql.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "catalog_views/catalog_relations.h"
#include "core/nesting_limit.h"
#include "core/statement_clock.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/dml_handlers.h"
#include "dml/transaction_image.h"
#include "persistence/engine_persistence.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "state/session_control_of.h"
#include "state/statement_nesting.h"
#include "statement/dispatch_table.h"
#include "statement/execute_sql_fast.h"
#include "statement/fast_paths.h"
#include "statement/incomplete_statement.h"
#include "statement/literal_rows.h"
#include "statement/normalise.h"
#include "statement/shared_reads.h"
#include "statement/statement_counting.h"
#include "statement/statement_exit.h"
#include "statement/transaction_mode_settings.h"
#include "statement/volatile_values.h"

namespace kivdb {

namespace {

// The bare transaction words, compared on the whole stripped text before anything is copied.
std::optional<QueryResult> answer_transaction_word(Engine& engine, std::string_view stripped) {
    if (iequals_ascii(stripped, "begin") || iequals_ascii(stripped, "start transaction")) {
        return begin_transaction(engine);
    }
    if (iequals_ascii(stripped, "commit")) return commit_transaction(engine);
    if (iequals_ascii(stripped, "rollback")) return rollback_transaction(engine);
    return std::nullopt;
}

// Offers the statement to the registered modules. The registry and the statement log are
// out of the engine while a module runs, so a module's own statements cannot re-enter the
// offer and whatever it leaves in the engine's log slot is discarded.
std::optional<QueryResult> offer_to_modules(Engine& engine, std::string_view stripped) {
    if (engine.module_registry.empty()) return std::nullopt;
    ModuleRegistry registry = std::move(engine.module_registry);
    engine.module_registry = ModuleRegistry();
    std::unique_ptr<StatementLog> log = std::move(engine.statement_log);
    const std::string key = to_upper_ascii(stripped);
    std::optional<QueryResult> answer = registry.dispatch_module(key, stripped, engine, log.get());
    engine.statement_log = std::move(log);
    engine.module_registry = std::move(registry);
    return answer;
}

QueryResult dispatch(Engine& engine, std::string text) {
    // now() is one instant however often the statement (and those nested in it) asks.
    const StatementClockScope clock;
    std::optional<StatementViews> views(std::in_place, std::move(text));
    // Only what reaches the log has to replay to the same values.
    if (engine.statement_log) {
        if (std::optional<std::string> pinned =
                pin_volatile_values(views->statement(), engine.expr_cache)) {
            views.emplace(std::move(*pinned));
        }
    }
    const Statement statement = views->statement();
    if (std::optional<QueryResult> refusal = refuse_incomplete_statement(statement)) {
        return std::move(*refusal);
    }
    for (const DispatchRow& row : statement_dispatch_table()) {
        if (row.recognises(engine, statement)) return row.handle(engine, statement);
    }
    return unsupported_statement(statement.text);
}

// The whole road, or, for a text already in normal form (execute_sql_fast), the fast paths and
// the dispatch table alone. `literal_rows` is the text read as a multi-row INSERT of literals,
// when it is one.
enum class Road : std::uint8_t { Full, NormalForm };

std::optional<QueryResult> literal_rows_answer(Engine& engine, std::string_view sql,
                                               const std::optional<LiteralRows>& literal_rows) {
    if (!literal_rows) return std::nullopt;
    return try_literal_rows(engine, sql, *literal_rows);
}

QueryResult run_statement(Engine& engine, std::string_view sql, Road road,
                          const std::optional<LiteralRows>& literal_rows) {
    if (engine.transaction.aborted()) {
        return answer_in_lost_transaction(engine, strip_trailing_semicolons(trim(sql)));
    }
    note_whole_engine(engine);
    if (road == Road::NormalForm) {
        if (std::optional<QueryResult> answer = try_fast_path(engine, sql)) {
            return std::move(*answer);
        }
        if (std::optional<QueryResult> answer = literal_rows_answer(engine, sql, literal_rows)) {
            return std::move(*answer);
        }
        return dispatch(engine, std::string(sql));
    }
    const std::string_view stripped = strip_trailing_semicolons(trim(sql));
    if (std::optional<QueryResult> answer = answer_transaction_word(engine, stripped)) {
        return std::move(*answer);
    }
    if (std::optional<QueryResult> answer = offer_to_modules(engine, stripped)) {
        return std::move(*answer);
    }
    if (std::optional<QueryResult> answer = try_fast_path(engine, sql)) return std::move(*answer);
    if (std::optional<QueryResult> answer = literal_rows_answer(engine, sql, literal_rows)) {
        return std::move(*answer);
    }
    std::optional<std::string> text = normalise_statement(engine, sql);
    if (!text) return QueryResult::command("EMPTY");
    return dispatch(engine, std::move(*text));
}

QueryResult run_in_scope(Engine& engine, std::string_view sql, Road road,
                         const std::optional<LiteralRows>& literal_rows, bool& may_checkpoint) {
    StatementScope scope(engine);
    const bool was_open = engine.transaction.in_transaction;
    QueryResult answer = run_statement(engine, sql, road, literal_rows);
    note_transaction_query(engine, sql);
    // A statement past its budget fails whatever its handler made of the first refusal; the
    // scope then undoes its changes like any failed statement's. A COMMIT or ROLLBACK that
    // ended its transaction is past stopping, as in PostgreSQL: its end stands, and so does
    // its answer.
    const bool ended = was_open && !engine.transaction.in_transaction && answer.ok;
    if (!ended && engine.statement().budget.exceeded() != StatementBudget::Exceeded::None) {
        answer = engine.statement().budget.failure();
    }
    may_checkpoint = engine.statement().nesting.frames.back().may_checkpoint;
    scope.finish(answer.ok);
    return answer;
}

// The top-level statement: running out of memory anywhere inside it unwinds its scope, which
// undoes its changes, and is answered as the budget's error; the engine stays as it was.
QueryResult run_budgeted(Engine& engine, std::string_view sql, Road road,
                         const std::optional<LiteralRows>& literal_rows, bool& may_checkpoint) {
    const SubqueryAnswerScope answers(engine.statement().subquery_answers,
                                      may_run_as_shared_read(sql) && changes_nothing(engine, sql));
    QueryResult result;
    try {
        result = run_in_scope(engine, sql, road, literal_rows, may_checkpoint);
    } catch (const std::bad_alloc&) {
        engine.statement().budget.note_out_of_memory();
        may_checkpoint = false;
        result = engine.statement().budget.failure();
    }
    // A statement stopped by its budget (cancelled, timed out, ended) aborts the transaction
    // it runs in, as PostgreSQL's does: only its end is accepted afterwards.
    if (engine.statement().budget.exceeded() != StatementBudget::Exceeded::None) {
        abort_transaction(engine);
    }
    engine.statement().budget.disarm();
    return result;
}

// A statement under the shared lock changes nothing the exclusive way's scope would settle or
// undo, so its frame only gives nested statements their depth; no checkpoint follows it.
QueryResult run_shared_read(Engine& engine, std::string_view sql) {
    StatementContext& context = engine.statement();
    context.nesting.frames.emplace_back();
    QueryResult result;
    try {
        std::optional<std::string> text = normalise_statement(engine, sql);
        result = text ? dispatch(engine, std::move(*text)) : QueryResult::command("EMPTY");
    } catch (const std::bad_alloc&) {
        context.budget.note_out_of_memory();
    }
    if (context.budget.exceeded() != StatementBudget::Exceeded::None) {
        result = context.budget.failure();
    }
    context.nesting.frames.pop_back();
    return result;
}

// The text read as a multi-row INSERT of literals, when it is one. Read before the statement's
// budget is armed, so running out of memory here declines and leaves the text to the road.
std::optional<LiteralRows> literal_rows_of(std::string_view sql) {
    try {
        return read_literal_rows(sql);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The engine-wide limits, and the asking session's statement_timeout and stop request.
void arm_budget(Engine& engine) {
    engine.statement().budget.arm(engine.settings.max_query_time_sec,
                                  engine.settings.max_statement_memory_mb,
                                  asking_session_control(engine));
}

QueryResult execute_on_road(Engine& engine, std::string_view sql, Road road) {
    if (engine.statement().nesting.depth() >= kMaxStatementDepth) {
        return QueryResult::error("statement nesting too deep: more than " +
                                  std::to_string(kMaxStatementDepth) +
                                  " statements running inside each other");
    }
    const bool top_level = engine.statement().nesting.depth() == 0;
    // Read once here: a multi-row INSERT of literals has nothing the nesting check refuses.
    const std::optional<LiteralRows> literal_rows = literal_rows_of(sql);
    if (top_level && !literal_rows) {
        if (auto shallow = check_text_nesting(sql); !shallow) {
            return QueryResult::error(shallow.error(), "54001");
        }
    }
    if (top_level) {
        arm_budget(engine);
    } else if (auto within = engine.statement().budget.tick(); !within) {
        return QueryResult::error(within.error());
    }
    bool may_checkpoint = false;
    QueryResult result = top_level ? run_budgeted(engine, sql, road, literal_rows, may_checkpoint)
                                   : run_in_scope(engine, sql, road, literal_rows, may_checkpoint);
    if (may_checkpoint && result.ok) checkpoint_when_due(engine);
    // A replayed record was counted when it first ran.
    if (top_level && result.ok && !engine.replaying_log) count_statement(engine, sql);
    if (top_level && result.ok) name_function_references(result);
    return result;
}

}  // namespace

QueryResult execute_shared_read(Engine& engine, std::string_view sql,
                                std::uint64_t asking_session) {
    if (auto shallow = check_text_nesting(sql); !shallow) {
        return QueryResult::error(shallow.error(), "54001");
    }
    StatementContext context;
    context.asking_session = asking_session;
    const ReaderScope scope(engine, context);
    const SubqueryAnswerScope answers(context.subquery_answers, changes_nothing(engine, sql));
    arm_budget(engine);
    QueryResult result = run_shared_read(engine, sql);
    if (result.ok) {
        count_shared_read(engine, sql);
        name_function_references(result);
    }
    return result;
}

QueryResult execute_sql(Engine& engine, std::string_view sql) {
    return execute_on_road(engine, sql, Road::Full);
}

QueryResult execute_normal_form(Engine& engine, std::string_view text) {
    return execute_on_road(engine, text, Road::NormalForm);
}

QueryResult run_nested_statement(Engine& engine, std::string_view sql) {
    const bool outermost = engine.statement().nesting.depth() == 0;
    // A replayed log record is a text the road normalised before logging it: the fast entry
    // runs it without normalising it again when it is in normal form.
    if (engine.replaying_log && outermost) return execute_sql_fast(engine, sql);
    // A reader's own first statement (the query of a COPY TO run on a read view) takes the
    // readers' road: others read the same engine beside it.
    if (outermost && t_reader_binding.engine == &engine) {
        return execute_shared_read(engine, sql, engine.statement().asking_session);
    }
    return execute_sql(engine, sql);
}

}  // namespace kivdb
