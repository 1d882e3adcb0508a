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

// The start-up parameters once the opening block has been sent; nothing when the session must
// close (a CancelRequest is carried out and closes too). `zone` is the session's zone record,
// its TimeZone reported in the opening block, as `key` is in its BackendKeyData. The start-up
// gate's `gate` (when given) hears of the first packet the client sends.
std::optional<StartupParameters> open_session(SessionStream& stream, FrameReader& reader,
                                              const std::string& peer,
                                              const SessionContext& context,
                                              kivdb::SessionTimeZone& zone, BackendKey key,
                                              StartupGate::Pass* gate);

}  // namespace qorkiv
