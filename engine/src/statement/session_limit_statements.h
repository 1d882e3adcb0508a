// SET and RESET of the session's statement_timeout and lock_timeout.
#pragma once

#include <optional>

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

class Engine;

// SET [SESSION | LOCAL] statement_timeout | lock_timeout {= | TO} value | DEFAULT, and RESET of
// either: answered, with 22023 for a value PostgreSQL refuses (nothing changes then). RESET ALL
// resets both and is left to the other settings (nullopt), as is every other statement.
std::optional<QueryResult> answer_session_limit_statement(const Engine& engine, const Statement& s);

}  // namespace kivdb
