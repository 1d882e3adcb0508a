// The simple query cycle: one 'Q' message, its statements routed to the engine one by one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"
#include "core/session_registry.h"
#include "core/statement_history.h"
#include "core/time_zone.h"
#include "kivpump/sack_queue.h"
#include "pg/deferred_begin.h"
#include "pg/script_splitter.h"
#include "pg/session_context.h"
#include "pg/session_io.h"
#include "query/sql_cursors.h"

namespace qorkiv {

struct T1000Kernel;

// What the message loop keeps between messages of one session.
struct SessionState {
    std::uint64_t connection_id = 0;
    std::string peer;
    std::string output;  // replies waiting to be written
    // This session ran the statement that opened the engine's transaction, still open, or
    // holds back a BEGIN (then begin_deferred too).
    bool owns_transaction = false;
    // The session's transaction was left aborted by a message that stopped at its error
    // (pg/message_transaction.h): ReadyForQuery says so until the transaction ends.
    bool transaction_failed = false;
    // A plain BEGIN answered without the engine: the session's next statement opens the
    // engine's transaction (pg/deferred_begin.h).
    bool begin_deferred = false;
    // What opens the held-back transaction: BEGIN with the access mode the client asked for.
    std::string deferred_begin = std::string(kDeferredBeginText);
    // A read ran on the committed state while the BEGIN was held back: the transaction has seen
    // the database, so a read-only one can no longer be made read-write.
    bool held_back_queried = false;
    // False for a state that speaks for the engine session beside another state (a KIVPUMP
    // channel's datagrams): a BEGIN held back in one would not be seen by the other.
    bool may_defer_begin = true;
    // The KIVPUMP session this connection opened (0: none) and the queue its SACKs wait in.
    std::uint32_t udp_session_id = 0;
    std::shared_ptr<SackQueue> sacks;
    // idle_in_transaction_session_timeout in milliseconds (pg/idle_timeout.h); 0: off.
    std::uint64_t idle_in_transaction_timeout_ms = 0;
    // The connection's T1000 kernel, made at its first statement while T1000 runs.
    std::shared_ptr<T1000Kernel> t1000;
    // The session's SQL cursors (DECLARE ... CURSOR FOR); those without HOLD close with the
    // transaction.
    kivdb::SqlCursors cursors;
    // The session's time zone (pg/session_zone.h).
    kivdb::SessionTimeZone time_zone;
    // The session's entry in the connection registry and its journal in the statement history,
    // taken at its first statement.
    std::shared_ptr<kivdb::SessionRegistry::Entry> registry_entry;
    std::shared_ptr<kivdb::StatementHistory::Journal> history_journal;
};

// The message that carried a statement, named in the line logged when it throws.
enum class StatementSource : std::uint8_t { SimpleQuery, ExtendedQuery };

// A statement's turn in a batch of a script (pg/statement_batch.h): the batch notes the script
// in the connection registry and checks its time as a whole, and may have answered a read ahead
// on the committed state, beside the script's next reads.
struct BatchTurn {
    std::optional<kivdb::QueryResult> answered;
};

// The one road of a session's statements: notes it in the connection registry, runs it through
// the statement entry (anything thrown becomes "INTERNAL: ..."), records it when slow and
// follows the session's transaction. Cursor statements are answered by the session's cursors,
// which run their pages by the same road. Returns its result; appends nothing.
// `batch`: the statement's turn when it runs in a batch.
kivdb::QueryResult run_statement(const ScriptStatement& statement, StatementSource source,
                                 SessionState& state, const SessionContext& context,
                                 BatchTurn* batch = nullptr);

// A transaction word the message runs of itself (its implicit transaction's BEGIN, COMMIT or
// ROLLBACK, pg/message_transaction.h): by the session's road as run_statement runs a client's
// statement, acknowledged once on disk, but not recorded as one of the client's statements.
kivdb::QueryResult run_transaction_word(std::string_view word, SessionState& state,
                                        const SessionContext& context);

// A statement's result before its acknowledgement: `log_lsn` is how far the log must be on disk
// before the result may be reported (0: at once).
struct PendingStatement {
    kivdb::QueryResult result;
    std::uint64_t log_lsn = 0;
};

// run_statement without the wait for the log, for a door that acknowledges several statements
// after one shared flush; no result may be reported before wait_for_log(log_lsn) succeeded.
PendingStatement run_statement_pending(const ScriptStatement& statement, StatementSource source,
                                       SessionState& state, const SessionContext& context,
                                       BatchTurn* batch = nullptr);

// Records `shown`, cut to 200 bytes, in the query history with the session's peer when
// `elapsed_ms` reached `threshold_ms`; true when it did.
bool record_when_slow(std::string_view shown, std::uint64_t elapsed_ms, std::uint64_t threshold_ms,
                      const SessionState& state, const SessionContext& context);

// Whole milliseconds since `start`.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// Appends the replies of every statement of the message body and one ReadyForQuery to
// state.output. The statements of a message of several run in one transaction
// (pg/message_transaction.h), and a failed statement skips the rest of the message, as in
// PostgreSQL. COPY to or from the client runs its sub-protocol on `io`. Returns false when the
// session must end (a COPY lost its client).
bool run_simple_query(std::string_view body, SessionState& state, const SessionContext& context,
                      SessionIo& io);

// Opens the engine's transaction of a held-back BEGIN now, for what runs beside the session's
// statement road (a KIVPUMP channel's datagrams); the failure to open it (25P02 for a held-back
// transaction already aborted), else nullopt.
std::optional<kivdb::QueryResult> open_held_back(SessionState& state,
                                                 const SessionContext& context);

// A statement that ran was stopped while its rows were being sent: the transaction it ran in is
// left aborted, as a failed statement leaves it (a held-back one with nothing in the engine).
void abort_after_cut(SessionState& state, const SessionContext& context);

// The session's entry in the connection registry; null while its id is not registered.
kivdb::SessionRegistry::Entry* session_registry_entry(SessionState& state,
                                                      const SessionContext& context);

// ReadyForQuery's status byte for this session.
char transaction_status(const SessionState& state);

}  // namespace qorkiv
