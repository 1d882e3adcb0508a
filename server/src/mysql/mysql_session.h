// One MySQL connection: handshake, mysql_native_password login against the administrator
// password, then commands until the client quits.
#pragma once

#include <string>

#include "door/door_context.h"

namespace qorkiv {

// Serves the connection on fd (the caller closes it). The lockout gate is asked before the
// token is examined and told of a wrong or empty one.
void mysql_session(int fd, const std::string& peer, const DoorContext& context);

}  // namespace qorkiv
