// Authentication of a PostgreSQL client against the one administrator password.
#pragma once

#include <string>

#include "pg/frame_reader.h"
#include "pg/session_context.h"
#include "pg/session_stream.h"
#include "pg/startup_messages.h"

namespace qorkiv {

// Runs the SCRAM-SHA-256 exchange behind the lockout gate. True when the client proved the
// password and may open the session; false when the session must close (the client has been told
// why where the protocol says so).
bool authenticate_client(SessionStream& stream, FrameReader& reader,
                         const StartupParameters& params, const std::string& peer,
                         const SessionContext& context);

}  // namespace qorkiv
