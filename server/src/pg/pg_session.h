// One PostgreSQL connection from its first byte to the closing of its socket.
#pragma once

#include <cstdint>
#include <string>

#include "pg/session_context.h"

namespace qorkiv {

// Serves the accepted socket fd (and closes it on every path). peer is the client's address text;
// connection_id its registry entry. A statement's failure, or an exception inside it, is answered
// to the client and the session goes on; anything thrown elsewhere reaches the caller.
void pg_session(int fd, const std::string& peer, std::uint64_t connection_id,
                const SessionContext& context);

}  // namespace qorkiv
