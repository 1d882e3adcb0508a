// The common statement exit: undo bookkeeping, the automatic checkpoint and the row cap.
#include "statement/statement_exit.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/tag_warning.h"
#include "dml/routine_transactions.h"
#include "schema/sequence_log.h"
#include "state/engine.h"

namespace kivdb {

namespace {

void settle_undo(Engine& engine, WriteAhead& stage, bool ok) {
    UndoJournal* journal = engine.undo_journal.get();
    if (journal == nullptr || !stage.undo) return;
    if (!ok) {
        journal->revert(engine, std::move(stage.undo));
    } else if (engine.transaction.in_transaction) {
        journal->record(engine, std::move(stage.undo));
    }
}

// The handler after its write-ahead stage (unless the stage refused), then the common exit.
template <typename Run>
QueryResult run_after_stage(Engine& engine, std::variant<WriteAhead, QueryResult> stage,
                            const Run& run) {
    if (QueryResult* refused = std::get_if<QueryResult>(&stage)) return std::move(*refused);
    WriteAhead& write_ahead = std::get<WriteAhead>(stage);
    const bool logged = write_ahead.logged;
    QueryResult ran = run();
    if (ran.ok && write_ahead.effects) {
        const Status kept = routine_gave_way()
                                ? log_routine_tail(engine)
                                : log_effects_when_unrepeatable(engine, *write_ahead.effects);
        if (!kept) {
            ran = QueryResult::error("WAL write failed: " + kept.error() +
                                     " — mutation aborted for data safety");
        }
    }
    QueryResult result = finish_statement(engine, std::move(write_ahead), std::move(ran));
    if (logged && result.ok) engine.statement().nesting.frames.back().may_checkpoint = true;
    return result;
}

// A write's RETURNING rows keep the write's own tag, whose count is the rows it changed.
bool counts_its_own_rows(std::string_view tag) {
    static constexpr std::string_view kWriteTags[] = {"INSERT ", "UPDATE ", "DELETE ", "MERGE "};
    for (const std::string_view word : kWriteTags) {
        if (tag.starts_with(word)) return true;
    }
    return false;
}

}  // namespace

QueryResult run_logged_statement(
    Engine& engine, const Statement& statement,
    const std::function<QueryResult(Engine& engine, const Statement& statement)>& handler,
    UndoCapture capture) {
    return run_after_stage(
        engine, run_write_ahead_stage(engine, statement, capture == UndoCapture::Snapshot),
        [&] { return handler(engine, statement); });
}

QueryResult run_logged_insert(Engine& engine, std::string_view text,
                              const std::function<QueryResult(Engine& engine)>& handler) {
    return run_after_stage(engine, run_write_ahead_stage(engine, text),
                           [&] { return handler(engine); });
}

void apply_result_row_cap(QueryResult& result, std::uint64_t cap) {
    if (!result.ok || !result.has_rows || cap == 0 || result.rows.size() <= cap) return;
    const std::string before = std::to_string(result.rows.size());
    const std::string limit = std::to_string(cap);
    result.rows.resize(cap);
    const std::string tag =
        counts_its_own_rows(result.message) ? result.message : "SELECT " + limit;
    result.message = tag_with_warning(tag, "Result truncated from " + before + " to " + limit +
                                               " rows (max_result_rows=" + limit +
                                               "). Use LIMIT or SET max_result_rows to adjust.");
}

QueryResult finish_statement(Engine& engine, WriteAhead stage, QueryResult result) {
    if (stage.logged) settle_undo(engine, stage, result.ok);
    if (!result.ok && stage.sequences_at_start) {
        log_sequence_positions(engine, *stage.sequences_at_start);
    }
    // The cap bounds what a client receives: a statement run inside another (a subquery, the
    // query of INSERT ... SELECT, a view, a routine's statement) hands its rows on whole.
    if (engine.statement().nesting.depth() <= 1) {
        apply_result_row_cap(result, engine.settings.max_result_rows);
    }
    return result;
}

}  // namespace kivdb
