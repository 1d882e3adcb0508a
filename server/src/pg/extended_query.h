// The extended query protocol of a session: Parse, Bind, Describe, Execute and Close, and Sync.
//
// A prepared statement is its text; Bind puts the parameter values into it as SQL literals
// (never as SQL: see lib/parameter_substitution.h), and the portal's text runs through the
// same statement road as a simple query. Replies are appended to the session's output and
// reach the client at Sync or Flush. After an error every message up to the next Sync is
// discarded, as PostgreSQL does.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "pg/frame_reader.h"
#include "pg/portal.h"
#include "pg/prepared_cache.h"
#include "pg/session_context.h"
#include "pg/session_io.h"
#include "pg/simple_query.h"

namespace qorkiv {

struct ExtendedQueryState {
    explicit ExtendedQueryState(std::uint64_t cache_max) : statements(cache_max) {}

    PreparedStatementCache statements;
    std::unordered_map<std::string, Portal> portals;  // the unnamed portal has the empty name
    bool skipping = false;  // an error was answered; discard messages until Sync
};

// Whether the type byte is one of Parse, Bind, Describe, Execute and Close.
bool is_extended_message(char type);

// Answers one of those messages into state.output; on an error, starts skipping. A large row
// set goes out on `io` as it is encoded.
void handle_extended_message(const FrontendMessage& message, ExtendedQueryState& extended,
                             SessionState& state, const SessionContext& context, SessionIo& io);

// Sync: stops skipping, closes the portals when no transaction is open, appends ReadyForQuery.
void handle_sync(ExtendedQueryState& extended, SessionState& state);

}  // namespace qorkiv
