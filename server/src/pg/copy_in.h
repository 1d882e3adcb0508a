// COPY ... FROM STDIN: the copy-in sub-protocol of a simple query.
#pragma once

#include <functional>
#include <string_view>

#include "core/query_result.h"
#include "dml/copy_statement.h"
#include "pg/session_context.h"
#include "pg/session_io.h"
#include "pg/simple_query.h"

namespace qorkiv {

// Where a COPY FROM STDIN's rows go when not straight into the shared engine (a T1000
// transaction's kernel): the check of its table before the client sends data ("COPY" or the
// error) and the load of the data.
struct CopyRowsTarget {
    std::function<kivdb::QueryResult(const kivdb::CopyStatement&)> check;
    std::function<kivdb::QueryResult(const kivdb::CopyStatement&, std::string_view)> load;
};

// Writes the replies waiting in state.output and CopyInResponse, gathers the CopyData bodies
// until CopyDone and stores the rows with one engine statement, all or none; its answer
// (CommandComplete "COPY n" or the ErrorResponse naming the failing line) is appended to
// state.output. CopyFail discards the data and answers 57014. Returns false when the session
// must end: a framing or socket error, or a message that has no place in COPY (answered 08P01
// and ReadyForQuery first).
// With `target`, the rows go there instead of the shared engine.
bool run_copy_in(const kivdb::CopyStatement& statement, SessionIo& io, SessionState& state,
                 const SessionContext& context, const CopyRowsTarget* target = nullptr);

}  // namespace qorkiv
