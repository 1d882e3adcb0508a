// statement/ owns: the road of a statement: entry, transaction words, fast paths, normalisation,
//              the dispatch table, the write-ahead stage and the common exit.
//            uses: every folder below it.
//            used by: the server's doors, and subsystems only through state/nested_statement.h.
//
// execute_sql: the engine's one statement entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Answers one statement text. The caller holds the engine lock; handlers call it again for
// texts they build (subqueries, routine bodies, triggers) under the same hold. It never fails
// other than through its result: an empty statement answers "EMPTY", a statement nothing
// recognises "Unsupported: {}", and statements nested deeper than kMaxStatementDepth are
// refused.
QueryResult execute_sql(Engine& engine, std::string_view sql);

// execute_sql for a text normalisation would leave as it is (execute_sql_fast decides that):
// no transaction words, module offer or normalisation; the fast paths, the dispatch table with
// its write-ahead stage and undo, the statement frame and budget and the checkpoint as there.
QueryResult execute_normal_form(Engine& engine, std::string_view text);

// Answers a statement that runs_as_shared_read accepted, the same way execute_sql would, while
// the caller holds the engine lock shared with other readers. Everything the statement keeps
// while it runs lives in a StatementContext of its own (Engine::statement() finds it on this
// thread), so readers run side by side; the transaction words, modules and single-row fast
// paths, which may write, are not offered the statement.
QueryResult execute_shared_read(Engine& engine, std::string_view sql,
                                std::uint64_t asking_session = 0);

}  // namespace kivdb
