// One Redis connection: RESP requests answered in order until QUIT, end of stream, a framing
// error or 10 seconds of silence. SET, GET and DEL read and write the table _redis_kv through
// the engine, so every client sees one store and it survives a restart.
#pragma once

#include <cstdint>
#include <string>

#include "door/door_context.h"

namespace qorkiv {

// Serves the connection on fd (the caller closes it); `port` is the listener's, for INFO.
void redis_session(int fd, const std::string& peer, std::uint16_t port, const DoorContext& context);

}  // namespace qorkiv
