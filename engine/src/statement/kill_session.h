// ALTER SYSTEM KILL SESSION: ending another session as pg_terminate_backend does.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "core/session_registry.h"

namespace kivdb {

// ALTER SYSTEM KILL SESSION 'id' (also 'id,serial#', and IMMEDIATE after it): raises session
// id's stop request to end it (its running statement stops, its transaction is rolled back
// and its client hears 57P01) and answers ALTER SYSTEM at once, waiting for nothing. Fails
// with 42704 for an id no session has and 22023 for one that is no number; nullopt for any
// other statement.
std::optional<QueryResult> answer_kill_session(SessionRegistry& sessions, std::string_view sql);

}  // namespace kivdb
