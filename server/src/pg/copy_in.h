// COPY ... FROM STDIN: the copy-in sub-protocol of a simple query.
#pragma once

#include "dml/copy_statement.h"
#include "pg/session_context.h"
#include "pg/session_io.h"
#include "pg/simple_query.h"

namespace qorkiv {

// Writes the replies waiting in state.output and CopyInResponse, gathers the CopyData bodies
// until CopyDone and stores the rows with one engine statement, all or none; its answer
// (CommandComplete "COPY n" or the ErrorResponse naming the failing line) is appended to
// state.output. CopyFail discards the data and answers 57014. Returns false when the session
// must end: a framing or socket error, or a message that has no place in COPY (answered 08P01
// and ReadyForQuery first).
bool run_copy_in(const kivdb::CopyStatement& statement, SessionIo& io, SessionState& state,
                 const SessionContext& context);

}  // namespace qorkiv
