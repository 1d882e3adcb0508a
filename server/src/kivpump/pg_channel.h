// The channel's side of a PostgreSQL connection: opening and closing its session, bundles sent
// as a query's text, and the SACKs written into the connection's byte stream.
#pragma once

#include <string_view>

#include "pg/session_stream.h"
#include "pg/simple_query.h"

namespace qorkiv {

// Answers a simple-query body that is "KIVPUMP SESSION START" or "KIVPUMP SESSION END" (trimmed,
// trailing semicolons allowed, ASCII case-insensitive; START only while the channel is on, END only
// while a session is open) or a bundle (at least 28 bytes from "KIVB"). Appends the reply and
// ReadyForQuery to state.output and returns true; false when the body is none of these and runs as
// SQL.
bool answer_kivpump_query(std::string_view body, SessionState& state,
                          const SessionContext& context);

// Writes the SACKs queued for the connection, each as its bare bytes; false when a write fails.
bool write_queued_sacks(SessionStream& stream, const SessionState& state);

// Closes the connection's channel session, if any; once it returns no datagram runs a statement
// for this connection.
void close_udp_session(SessionState& state, const SessionContext& context);

}  // namespace qorkiv
