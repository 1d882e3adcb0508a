// One Redis connection: RESP requests answered in order until QUIT, end of stream, a framing
// error or 10 seconds of silence. SET, GET and DEL read and write the table _redis_kv through
// the engine, so every client sees one store and it survives a restart. The requests that
// arrive together (a pipeline) are answered together, after one wait for the log.
#pragma once

#include <cstdint>
#include <string>

#include "door/door_context.h"

namespace qorkiv {

// Creates _redis_kv when it is missing, so the door works on a fresh server; a failure is
// reported and the door still starts (its commands then answer the engine's refusal).
void prepare_redis_store(const DoorContext& context);

// Serves the connection on fd (the caller closes it); `port` is the listener's, for INFO.
void redis_session(int fd, const std::string& peer, std::uint16_t port, const DoorContext& context);

}  // namespace qorkiv
