// StatementContext: what one running statement (with the statements nested in it) keeps while
// it runs: the session asking it, its nesting frames, its time and memory allowance, its CTE
// rows, its subqueries' answers, the views it is expanding and the journals of the triggers it
// fires.
//
// A statement that holds the engine lock exclusively uses the engine's own context. Statements
// that share the lock (reads) each bring their own, bound to the running thread for the length
// of the statement by a ReaderScope, so readers running side by side never write the same
// memory. Engine::statement() finds the right one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/statement_budget.h"
#include "core/statement_relations.h"
#include "core/subquery_answer_cache.h"
#include "state/statement_nesting.h"

namespace kivdb {

class Engine;
class RowJournal;

struct StatementContext {
    // The client session whose statement this is (its registry id), 0 for the server's own.
    std::uint64_t asking_session = 0;
    StatementNesting nesting;
    // The running top-level statement's time and memory allowance; nested statements share it.
    StatementBudget budget;
    // CTEs of the running statements, innermost last; never in the table store.
    StatementRelations relations;
    // Answers of the subqueries run so far, kept while the top-level statement changes nothing.
    SubqueryAnswerCache subquery_answers;
    // Views whose query is running now, innermost last: meeting one again is a cycle.
    std::vector<std::string> views_being_expanded;
    // Journals of the statements whose triggers are running, innermost last: a statement run
    // by a trigger hands its row changes to the firing statement (dml/trigger_firing.h).
    std::vector<RowJournal*> firing_journals;
    // Seconds DBMS_LOCK.SLEEP asked for: the session waits them out after the statement, with
    // the engine lock released, so every other session runs meanwhile.
    double deferred_sleep_seconds = 0.0;
};

// Names the asking session on `context` until dropped; the previous one comes back, as the
// engine's own context serves one session's statement after another.
class AskingSessionScope {
  public:
    AskingSessionScope(StatementContext& context, std::uint64_t session)
        : context_(context), saved_(std::exchange(context.asking_session, session)) {}
    ~AskingSessionScope() { context_.asking_session = saved_; }
    AskingSessionScope(const AskingSessionScope&) = delete;
    AskingSessionScope& operator=(const AskingSessionScope&) = delete;

  private:
    StatementContext& context_;
    std::uint64_t saved_;
};

// The reader's binding of this thread: which engine it reads and the context its statement
// uses. Constant-initialised, so reading it costs a thread-pointer offset, no call.
struct ReaderBinding {
    const Engine* engine = nullptr;
    StatementContext* context = nullptr;
};
inline thread_local constinit ReaderBinding t_reader_binding{};

// Binds `context` to this thread for reads of `engine` until dropped; scopes nest (the previous
// binding comes back).
class ReaderScope {
  public:
    ReaderScope(const Engine& engine, StatementContext& context) : saved_(t_reader_binding) {
        t_reader_binding = {&engine, &context};
    }
    ~ReaderScope() { t_reader_binding = saved_; }
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

  private:
    ReaderBinding saved_;
};

}  // namespace kivdb
