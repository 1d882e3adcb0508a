// The simple query cycle: one 'Q' message, its statements routed to the engine one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/query_result.h"
#include "kivpump/sack_queue.h"
#include "pg/session_context.h"
#include "pg/session_io.h"

namespace qorkiv {

struct T1000Kernel;

// What the message loop keeps between messages of one session.
struct SessionState {
    std::uint64_t connection_id = 0;
    std::string peer;
    std::string output;  // replies waiting to be written
    // This session ran the statement that opened the engine's transaction, still open.
    bool owns_transaction = false;
    // The KIVPUMP session this connection opened (0: none) and the queue its SACKs wait in.
    std::uint32_t udp_session_id = 0;
    std::shared_ptr<SackQueue> sacks;
    // The connection's T1000 kernel, made at its first statement while T1000 runs.
    std::shared_ptr<T1000Kernel> t1000;
};

// The message that carried a statement, named in the line logged when it throws.
enum class StatementSource : std::uint8_t { SimpleQuery, ExtendedQuery };

// The one road of a session's statements: notes it in the connection registry, runs it through
// the statement entry (anything thrown becomes "INTERNAL: ..."), records it when slow and
// follows the session's transaction. Returns its result; appends nothing.
kivdb::QueryResult run_statement(std::string_view statement, StatementSource source,
                                 SessionState& state, const SessionContext& context);

// Appends the replies of every statement of the message body and one ReadyForQuery to
// state.output. A failed statement does not stop the script. COPY to or from the client runs
// its sub-protocol on `io`. Returns false when the session must end (a COPY lost its client).
bool run_simple_query(std::string_view body, SessionState& state, const SessionContext& context,
                      SessionIo& io);

// ReadyForQuery's status byte for this session.
char transaction_status(const SessionState& state);

}  // namespace qorkiv
