// The statement entry shared by the doors: one statement under the engine lock.
#pragma once

#include <string_view>

#include "core/query_result.h"
#include "state/engine_handle.h"

namespace qorkiv {

// Runs one statement with execute_sql under lock_database and returns its result; a lock that
// cannot be taken within the handle's timeout gives the busy message and runs nothing. The lock
// is released before returning. Exceptions from the engine reach the caller.
kivdb::QueryResult handle_speed_command(kivdb::EngineHandle& handle, std::string_view sql);

// A statement's result with the engine's transaction state around it, read under the same lock.
struct StatementOutcome {
    kivdb::QueryResult result;
    bool opened_transaction = false;  // no transaction before the statement, one after it
    bool transaction_open = false;    // a transaction is open after the statement
};

// handle_speed_command for a session that reports its transaction status to its client.
StatementOutcome run_session_statement(kivdb::EngineHandle& handle, std::string_view sql);

}  // namespace qorkiv
