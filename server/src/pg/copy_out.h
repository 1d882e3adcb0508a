// COPY ... TO STDOUT: the copy-out sub-protocol of a simple query.
#pragma once

#include "dml/copy_statement.h"
#include "pg/session_context.h"
#include "pg/session_io.h"
#include "pg/simple_query.h"

namespace qorkiv {

// Renders the rows (on a T1000 transaction's kernel, from a committed view, or under the engine
// lock), then appends CopyOutResponse, one CopyData per row, CopyDone and CommandComplete
// "COPY n" to state.output (an error becomes an ErrorResponse), writing the output on the way
// when it grows large. Returns false when a write failed.
bool run_copy_out(const kivdb::CopyStatement& statement, SessionIo& io, SessionState& state,
                  const SessionContext& context);

}  // namespace qorkiv
