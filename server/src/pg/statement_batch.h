// A script's statements as one batch: under the ZEPHARINE workers, a script of several
// statements is noted and timed as a whole, and its consecutive reads are answered side by side.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "pg/script_splitter.h"
#include "pg/session_context.h"
#include "pg/simple_query.h"

namespace qorkiv {

// Every statement answers as it would sent alone, in script order: only reads of the committed
// state, which change nothing and call nothing whose answer depends on when it runs, run side by
// side, and those of one turn all read one state, as reads sent one by one would with no commit
// between them.
class StatementBatch {
  public:
    // A script of at least two statements under ZEPHARINE is a batch: the session shows each
    // statement as it runs, and stays active until finish(). Any other script runs statement by
    // statement.
    StatementBatch(std::span<const ScriptStatement> statements, SessionState& state,
                   const SessionContext& context);
    StatementBatch(const StatementBatch&) = delete;
    StatementBatch& operator=(const StatementBatch&) = delete;

    bool active() const { return active_; }

    // The result of statement `index` (run_statement). Called in script order; a statement the
    // caller answers itself (a COPY) is skipped.
    kivdb::QueryResult run(std::size_t index);

    // A batch that took the slow threshold or longer is recorded in the query history as
    // "[BATCH] {n} stmts" and logged as "[SLOW-BATCH] {}ms — {n} stmts". The session is idle
    // again in the registry.
    void finish();

  private:
    // Answers the reads from `index` on that can run side by side: at least two, each a plain
    // read of a table whose worker is free now.
    void read_ahead(std::size_t index);

    std::span<const ScriptStatement> statements_;
    SessionState& state_;
    const SessionContext& context_;
    bool active_ = false;
    std::chrono::steady_clock::time_point start_;
    std::vector<BatchTurn> turns_;
    // The built-in functions a read that runs beside others must not call.
    std::vector<std::string_view> order_dependent_;
};

// The statements' results, in order, each as run_statement gives it; a batch when they make one.
std::vector<kivdb::QueryResult> run_statement_script(std::span<const ScriptStatement> statements,
                                                     SessionState& state,
                                                     const SessionContext& context);

}  // namespace qorkiv
