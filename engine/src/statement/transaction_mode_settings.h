// SET TRANSACTION, SET SESSION CHARACTERISTICS AS TRANSACTION and default_transaction_read_only:
// whether the session's transactions may write.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

class Engine;

// The answer to one of those statements (or RESET default_transaction_read_only), nothing for
// any other. SET TRANSACTION changes the open transaction only; outside one it warns, as
// PostgreSQL does, and changes nothing; READ WRITE after a query of a READ ONLY one is refused
// (25001). A list of modes it cannot read is a syntax error.
std::optional<QueryResult> answer_transaction_mode_setting(Engine& engine,
                                                           const Statement& statement);

// Notes that the open transaction (if any) ran `sql`, when `sql` reads the database: anything
// but the transaction words, SET, SHOW, RESET, LOCK, FETCH, MOVE, LISTEN, NOTIFY, UNLISTEN and
// CHECKPOINT, which PostgreSQL runs without a snapshot.
void note_transaction_query(Engine& engine, std::string_view sql);

}  // namespace kivdb
