// One REST connection: one HTTP request read, one JSON reply written, the socket closed.
#pragma once

#include <cstdint>
#include <string>

#include "door/door_context.h"
#include "pool/startup_gate.h"

namespace qorkiv {

// Serves the request on fd (the caller closes it). `POST /sql` needs the administrator password
// in X-Api-Key; a wrong key counts as a failure at the lockout gate, a missing one does not.
// The whole request must arrive within 10 seconds; `reading` is left once it has, so the
// statement it carries is not cut short by the gate.
void rest_session(int fd, const std::string& peer, const DoorContext& context,
                  StartupGate::Pass& reading);

// The complete reply with the door's headers and a JSON body.
std::string http_response(std::uint16_t status, std::string_view body);

// The fixed reply to a CORS pre-flight request.
std::string_view http_preflight_response();

}  // namespace qorkiv
