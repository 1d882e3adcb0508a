// SET TRANSACTION, SET SESSION CHARACTERISTICS AS TRANSACTION and default_transaction_read_only:
// whether the session's transactions may write.
#pragma once

#include <optional>

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

class Engine;

// The answer to one of those statements (or RESET default_transaction_read_only), nothing for
// any other. SET TRANSACTION changes the open transaction only; outside one it warns, as
// PostgreSQL does, and changes nothing. A list of modes it cannot read is a syntax error.
std::optional<QueryResult> answer_transaction_mode_setting(Engine& engine,
                                                           const Statement& statement);

}  // namespace kivdb
