// The first phase of a PostgreSQL session: SSL negotiation, the start-up packet, authentication and
// the opening block.
#pragma once

#include <optional>
#include <string>

#include "pg/frame_reader.h"
#include "pg/session_context.h"
#include "pg/session_stream.h"
#include "pg/startup_messages.h"
#include "pool/startup_gate.h"

namespace qorkiv {

// The start-up parameters of an authenticated client; nothing when the session must close (a
// CancelRequest is carried out and closes too). `zone` becomes the session's zone record. The
// start-up gate's `gate` (when given) hears of the first packet the client sends.
std::optional<StartupParameters> open_session(SessionStream& stream, FrameReader& reader,
                                              const std::string& peer,
                                              const SessionContext& context,
                                              kivdb::SessionTimeZone& zone,
                                              StartupGate::Pass* gate);

// The opening block, ending in ReadyForQuery: the zone's TimeZone and `key` as BackendKeyData.
// Sent only once the session is listed, so that a client told it is ready is seen by the
// session views. False when the client is gone.
bool send_opening_block(SessionStream& stream, const kivdb::SessionTimeZone& zone, BackendKey key);

}  // namespace qorkiv
