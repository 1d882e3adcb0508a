// The engine as one console request sees it: a client of its own, registered as a connection
// while it runs, whose writes are acknowledged only once they are on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "state/engine.h"
#include "studio/studio_context.h"

namespace qorkiv {

enum class ConsoleFailure : std::uint8_t {
    None,
    Lock,      // the engine lock could not be taken: nothing ran
    Log,       // the work ran but what it logged could not be made durable
    Internal,  // the work threw part-way: what it did before stays done
};

struct ConsoleOutcome {
    ConsoleFailure failure = ConsoleFailure::None;
    std::string message;  // the lock's or the log's failure
    bool ok() const { return failure == ConsoleFailure::None; }
};

// Runs `work` with the engine held exclusively by a client session of its own (another
// session's open transaction is waited out first: for reads, read_committed_state); a transaction
// it leaves open is rolled back when the request ends. The lock is released before returning, and
// then, without it, this waits until everything `work` logged is on disk. An exception leaving
// `work` ends it with an Internal failure (a statement run through execute_console_statement fails
// alone instead).
ConsoleOutcome run_as_console_client(StudioContext& context, std::string_view peer,
                                     const std::function<void(kivdb::Engine&)>& work);

// Runs `work` on the engine's last committed state: the published read view (no engine lock, so
// neither an open transaction nor a long statement holds the console up), or, when statements
// must not run on a view, the engine itself under a lock that waits for no transaction. `work`
// only reads.
ConsoleOutcome read_committed_state(kivdb::EngineHandle& handle,
                                    const std::function<void(const kivdb::Engine&)>& work);
ConsoleOutcome read_committed_state(StudioContext& context,
                                    const std::function<void(const kivdb::Engine&)>& work);

// The reply to a failed outcome, status 500: {"error":"Database lock failed"} when the lock
// could not be taken, else the failure's message as the error.
std::string console_failure_reply(const ConsoleOutcome& outcome);

// One statement with execute_sql under the lock `work` holds; an exception becomes a failed
// result ("INTERNAL: ...") and the engine stays as the handler left it.
kivdb::QueryResult execute_console_statement(kivdb::Engine& engine, std::string_view sql);

// One statement of a console script as it ran: its text, outcome and whether the request's
// session had a transaction open after it; or, after a failure, a statement that did not run.
struct ConsoleStep {
    std::string_view sql;
    bool ok = true;
    std::string message;
    std::uint64_t affected = 0;  // 0 for a statement that returned rows
    bool in_transaction = false;
    bool ran = true;
};

// The statements run in order, each through the statement entry (speed mode's stage, then a
// read on the committed state or the statement under the engine lock) as a client session of
// the request's own, stopping after the first failure; the last result (the empty statement's
// "EMPTY" when there is none), each statement's step (those after a failure marked as not run),
// and whether a transaction was still open
// when they ended (it is then rolled back). Returns once what they logged is on disk. A lock or
// log failure becomes a failed result carrying its message, with the outcome's failure kind.
struct ConsoleStatements {
    ConsoleOutcome outcome;
    kivdb::QueryResult last;
    std::vector<ConsoleStep> steps;
    bool left_open = false;
};
ConsoleStatements run_console_statements(StudioContext& context, std::string_view peer,
                                         const std::vector<std::string_view>& statements);

// The common case: one statement.
ConsoleStatements run_console_statement(StudioContext& context, std::string_view peer,
                                        std::string_view sql);

}  // namespace qorkiv
