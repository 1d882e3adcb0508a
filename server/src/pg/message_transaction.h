// The transaction a simple query message of several statements runs in.
//
// PostgreSQL runs such a message as one implicit transaction block: the first statement outside
// a transaction opens it, COMMIT or ROLLBACK in the message ends it (the next statement opens
// another), and BEGIN turns it into an explicit transaction that outlives the message. The
// message commits it at its end; a failed statement skips the rest of the message and rolls it
// back, or, in an explicit transaction, leaves that transaction aborted for the client to end.
// So no message stores part of what it sent before its first error, and a transfer sent as one
// message never commits half.
//
// The statements of this system that run only outside a transaction block (USE, which switches
// the session's database, CREATE and DROP DATABASE, BACKUP and RESTORE DATABASE) are sent in
// messages with others, as "USE other; CREATE TABLE ...; USE kivdb": a message holding one runs
// its statements each on its own, and still stops at its first error.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/query_result.h"
#include "pg/script_splitter.h"
#include "pg/session_context.h"
#include "pg/simple_query.h"

namespace qorkiv {

class MessageTransaction {
  public:
    // A message of one statement runs as before: in the session's transaction, or on its own.
    MessageTransaction(std::span<const ScriptStatement> statements, SessionState& state,
                       const SessionContext& context);
    MessageTransaction(const MessageTransaction&) = delete;
    MessageTransaction& operator=(const MessageTransaction&) = delete;

    // Before each statement: opens the implicit transaction for a statement outside any. An
    // answer in place of the statement: BEGIN inside the implicit transaction (which it makes
    // explicit), or the failure to open the implicit transaction.
    std::optional<kivdb::QueryResult> before(std::string_view statement);

    // After each statement that ran: a COMMIT or ROLLBACK that ended the implicit transaction
    // carries PostgreSQL's warning that no transaction block was open.
    void after(kivdb::QueryResult& result);

    // The statement failed and the rest of the message is skipped: the implicit transaction rolls
    // back; an explicit one is left aborted.
    void failed();

    // Every statement ran: the implicit transaction commits. The failure of that COMMIT, which
    // the client must hear like any statement's.
    std::optional<kivdb::QueryResult> finish();

  private:
    // The message runs in an implicit transaction.
    bool several_;
    // The session's transaction is the message's implicit one.
    bool implicit_ = false;
    // The running statement ends the implicit transaction.
    bool ends_implicit_ = false;
    SessionState& state_;
    const SessionContext& context_;
};

}  // namespace qorkiv
