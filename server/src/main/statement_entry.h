// The statement entry shared by the doors: speed mode's stage first, then one statement under
// the engine lock, acknowledged once its log records are on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/query_result.h"
#include "core/session_registry.h"
#include "speed/speed_mode.h"
#include "state/engine_handle.h"

namespace qorkiv {

// A statement's result with the engine's transaction state around it, read under the same lock.
struct StatementOutcome {
    kivdb::QueryResult result;
    bool opened_transaction = false;  // no transaction before the statement, one after it
    bool transaction_open = false;    // a transaction is open after the statement
    // That transaction is aborted: only its end is accepted (ReadyForQuery says E).
    bool transaction_lost = false;
    // The statement's wait for the engine or for other transactions' rows was cut short (its
    // lock_timeout or statement_timeout, a stop request, the engine's own limit); nothing ran.
    bool wait_cut = false;
    // The last log record the statement queued or could have seen (a commit not yet flushed);
    // 0 when all of them were on disk. Its acknowledgement waits until the log is on disk up
    // to here (wait_for_log), so nothing acknowledged rests on a record a crash could lose.
    std::uint64_t log_lsn = 0;
    // Refused at once because another session's transaction is open (TransactionWait::Refuse);
    // nothing ran.
    bool turn_refused = false;
    // The engine lock was taken and the statement (with its opening, if any) ran.
    bool ran = false;
    // Seconds the statement asked its session to wait (DBMS_LOCK.SLEEP), with the engine lock
    // released; the door waits them out before it answers (wait_requested_sleep).
    double sleep_seconds = 0.0;
};

// Waits out the outcome's requested sleep on the calling thread, holding no lock. Ending the
// session (in `sessions`) ends the wait within a tenth of a second.
void wait_requested_sleep(const StatementOutcome& outcome, const kivdb::SessionRegistry& sessions,
                          kivdb::SessionId session);

// The first stage of every door's statement, taken before any engine lock, so that a statement
// gets the same answer whichever door it came through: speed mode's commands, and the reads a
// current worker answers while speed mode is on, come back from `speed`; any other statement
// runs by `plain` (the door's own road to the engine, giving a StatementOutcome), after which
// speed mode counts it and adds its rows to SHOW ALL. Without speed mode (null) every
// statement goes to `plain`.
template <typename Plain>
StatementOutcome enter_statement(SpeedMode* speed, kivdb::SessionId session, std::string_view sql,
                                 Plain&& plain) {
    if (!speed) return plain();
    if (std::optional<kivdb::QueryResult> answered = speed->answer(sql, session)) {
        return {std::move(*answered)};
    }
    StatementOutcome outcome = plain();
    speed->after_plain(sql, outcome.result);
    return outcome;
}

// One statement of the server's own (the console's routes) through enter_statement, the plain
// road being a read on the last committed state (run_committed_read) when the statement is one,
// so that it waits for no running statement, else execute_sql under lock_database; a lock that
// cannot be taken within the handle's timeout gives the busy message and runs nothing. The lock is
// released before returning. Exceptions from the engine reach the caller.
kivdb::QueryResult handle_speed_command(kivdb::EngineHandle& handle, SpeedMode* speed,
                                        std::string_view sql);

// Who writes a statement's log records when no write is in flight.
enum class LogLead : std::uint8_t {
    Later,  // wait_for_log, on the session's thread (the statement ran on a shared worker)
    Here,   // this thread, at once: the records taken under the statement's own lock, which is
            // then released before the write, so the engine is handed on without a second wait
};

// A statement that changes nothing (statement/shared_reads.h), from a session that is not the
// writer, answered at once on the last committed state (dml/read_view.h) without the
// engine lock; nullopt when it is not such a read or must take the engine's road.
std::optional<kivdb::QueryResult> run_committed_read(kivdb::EngineHandle& handle,
                                                     kivdb::SessionId session,
                                                     std::string_view sql);

// The answer of run_committed_read on a committed view the caller took (committed_read_view),
// so that several reads see one state; nullopt when the statement must take the engine's road.
// The caller has checked that the statement may run as a shared read and that its session is
// not the writer.
std::optional<kivdb::QueryResult> run_read_on_view(kivdb::Engine& view, kivdb::SessionId session,
                                                   std::string_view sql);

// One statement of client session `session` on the engine: another session's open
// transaction is waited out (or refused, by `wait`) before it runs. A non-empty `opening` (a
// held-back BEGIN) runs first under the same hold of the lock; when it fails, its failure is the
// outcome and the statement does not run. The log is not waited for here; with LogLead::Here it may
// be written.
StatementOutcome run_session_statement(kivdb::EngineHandle& handle, kivdb::SessionId session,
                                       std::string_view sql,
                                       kivdb::TransactionWait wait = kivdb::TransactionWait::Wait,
                                       std::string_view opening = {},
                                       LogLead lead = LogLead::Later);

// Leaves the open transaction of client session `session` aborted, as a failed statement leaves
// a PostgreSQL transaction block: its changes are undone and its locks let go, and its statements
// answer 25P02 until the client ends it (COMMIT then answers ROLLBACK). It waits for no other
// session's transaction, and for the engine lock whatever the session's limits and stop request
// say; false when the session had no transaction open.
bool abort_session_transaction(kivdb::EngineHandle& handle, kivdb::SessionId session);

// Rolls back the transaction client session `session` has open on the engine, if any, which
// releases the sessions waiting for it: at the end of every session, and where a door finds the
// engine holding a transaction the session no longer counts as open. It waits for the engine
// lock as long as another statement holds it, also for a session ended by another (whose stop
// request stays set).
void rollback_session_transaction(kivdb::EngineHandle& handle, kivdb::SessionId session);

// Under the engine lock: the last record queued in the log when it is not yet known to be on
// disk, else 0; what a statement that ran under this lock may rest on.
std::uint64_t undurable_through(kivdb::EngineHandle& handle, const kivdb::Engine& engine);

// Waits, without the engine lock, until the log is on disk up to `lsn` (0: at once), writing
// it on the caller's thread when no write is in flight. A failed flush gives "WAL write
// failed: {} — the change is not durable".
kivdb::Status wait_for_log(kivdb::EngineHandle& handle, std::uint64_t lsn);

// The failure of a lock call as a statement result: SQLSTATE 55P03, or the stop request's or
// statement timeout's own (57014, 57P01) when one ended the wait.
kivdb::QueryResult lock_failure(const std::string& error);

}  // namespace qorkiv
