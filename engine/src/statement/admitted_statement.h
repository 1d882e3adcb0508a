// Running a statement the engine handle admitted (state/engine_handle.h): on the engine, on a
// view past the other transactions' changes, or not at all when it was chosen to end a deadlock.
#pragma once

#include <memory>
#include <string_view>

#include "core/query_result.h"
#include "state/engine_handle.h"

namespace kivdb {

// The statement, after `opening` when one is given (a held-back BEGIN). A statement that changes
// nothing while other transactions hold what it reads runs on a view of the engine with their
// changes taken out and its own transaction's kept. One chosen to break a cycle of waits ends its
// transaction aborted (its locks go with it, and its statements answer 25P02 until it is ended),
// as PostgreSQL ends the one that found the cycle, and fails with 40P01.
QueryResult execute_admitted(EngineHandle::Guard& guard, std::string_view sql,
                             std::string_view opening = {});

// The view a read at length of the session's own transaction runs on
// (EngineHandle::Guard::reads_at_length): the engine with that transaction's changes kept and
// the others' taken out, made under the guard's lock; null for any other statement. The caller
// lets the lock go and runs the read `sql` on it with execute_shared_read; the transaction
// notes it as read.
std::shared_ptr<Engine> own_transaction_view(EngineHandle::Guard& guard, std::string_view sql);

}  // namespace kivdb
