// A script's statements as one batch: its bookkeeping and the reads answered side by side.
#include "pg/statement_batch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/text_util.h"
#include "dml/read_view.h"
#include "expr/functions/function_table.h"
#include "main/log.h"
#include "main/routing_key.h"
#include "main/statement_entry.h"
#include "statement/shared_reads.h"

namespace qorkiv {

namespace {

std::string batch_text(std::size_t count) { return "[BATCH] " + std::to_string(count) + " stmts"; }

// The built-in functions whose answer depends on when they run (the clock, the random
// generator, the session's settings, sequences), upper-case.
std::vector<std::string_view> order_dependent_functions() {
    std::vector<std::string_view> names;
    kivdb::for_each_builtin_function([&](const kivdb::FunctionDef& def) {
        if ((def.flags & kivdb::kFnVolatile) != 0) names.push_back(def.name);
    });
    return names;
}

// A read the session's road answers on the committed state when its session is not the writer
// (a SELECT from a table that changes nothing) and that answers alike beside its neighbours:
// it names none of `order_dependent` (a name inside a longer word counts too).
bool may_read_ahead(std::string_view statement,
                    const std::vector<std::string_view>& order_dependent) {
    if (!kivdb::istarts_with_ascii(statement, "SELECT") ||
        !routing_table_name(statement).has_value() || !kivdb::may_run_as_shared_read(statement)) {
        return false;
    }
    const std::string upper = kivdb::to_upper_ascii(statement);
    return std::none_of(order_dependent.begin(), order_dependent.end(), [&](std::string_view name) {
        return upper.find(name) != std::string::npos;
    });
}

// Reads on one committed view; a read that must take the engine's road is declined (not ran).
StatementRunner view_reader(std::shared_ptr<kivdb::Engine> view) {
    return [view = std::move(view)](kivdb::SessionId session, std::string_view sql) {
        StatementOutcome outcome;
        if (std::optional<kivdb::QueryResult> answer = run_read_on_view(*view, session, sql)) {
            outcome.result = std::move(*answer);
            outcome.ran = true;
        }
        return outcome;
    };
}

}  // namespace

StatementBatch::StatementBatch(std::span<const ScriptStatement> statements, SessionState& state,
                               const SessionContext& context)
    : statements_(statements),
      state_(state),
      context_(context),
      active_(context.zepharine && statements.size() >= 2),
      start_(std::chrono::steady_clock::now()) {
    if (!active_) return;
    turns_.resize(statements.size());
    order_dependent_ = order_dependent_functions();
}

kivdb::QueryResult StatementBatch::run(std::size_t index) {
    if (!active_) {
        return run_statement(statements_[index], StatementSource::SimpleQuery, state_, context_);
    }
    BatchTurn& turn = turns_[index];
    if (!turn.answered) read_ahead(index);
    return run_statement(statements_[index], StatementSource::SimpleQuery, state_, context_, &turn);
}

void StatementBatch::read_ahead(std::size_t index) {
    // Where the road would not answer a read on the committed state, none is answered ahead. A
    // held-back BEGIN (a message's own transaction too) leaves reads on the committed state.
    const bool transaction_runs = state_.owns_transaction && !state_.begin_deferred;
    if ((context_.speed && context_.speed->on()) || context_.t1000 || transaction_runs) {
        return;
    }
    ZepharineEngine& workers = *context_.zepharine;
    std::vector<BatchEntry> entries;
    for (std::size_t i = index; i < statements_.size() && entries.size() < workers.workers(); ++i) {
        const std::string_view statement = statements_[i].text;
        if (!may_read_ahead(statement, order_dependent_)) break;
        const std::size_t worker = routing_hash(statement) % workers.workers();
        // A busy worker would keep the read waiting; it runs in its turn instead.
        if (!workers.idle(worker)) break;
        entries.push_back({std::string(statement), i, worker});
    }
    if (entries.size() < 2) return;
    kivdb::EngineHandle& handle = *context_.engine;
    if (handle.in_transaction(state_.connection_id)) return;
    kivdb::Result<std::shared_ptr<kivdb::Engine>> view = kivdb::committed_read_view(handle);
    if (!view || !*view) return;
    BatchResults answers =
        workers.execute_batch(std::move(entries), state_.connection_id, view_reader(*view));
    // From a declined read on, the reads run in their turn.
    for (auto& [position, outcome] : answers) {
        if (!outcome.ran) break;
        turns_[position].answered = std::move(outcome.result);
    }
}

void StatementBatch::finish() {
    if (!active_) return;
    const std::uint64_t elapsed = elapsed_ms(start_);
    const std::string text = batch_text(statements_.size());
    if (record_when_slow(text, elapsed, context_.settings->slow_query_threshold_ms, state_,
                         context_)) {
        log_err("[SLOW-BATCH] " + std::to_string(elapsed) + "ms — " +
                std::to_string(statements_.size()) + " stmts");
    }
    if (state_.registry_entry) {
        kivdb::SessionRegistry::set_idle(*state_.registry_entry, state_.owns_transaction);
    }
}

std::vector<kivdb::QueryResult> run_statement_script(std::span<const ScriptStatement> statements,
                                                     SessionState& state,
                                                     const SessionContext& context) {
    StatementBatch batch(statements, state, context);
    std::vector<kivdb::QueryResult> results;
    results.reserve(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) results.push_back(batch.run(i));
    batch.finish();
    return results;
}

}  // namespace qorkiv
