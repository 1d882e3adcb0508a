// The accept loop shared by the side doors: bind address:port, report, and serve each accepted
// socket on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "main/listener.h"

namespace qorkiv {

struct DoorListener {
    ListenAddress address = loopback_address();
    std::uint16_t port = 0;
    // A socket already bound and listening on `port` (the loop owns it); -1: the loop binds.
    int listen_fd = -1;
    // Written to standard output once the port is bound (nothing when empty).
    std::string listening_line;
    // Written to standard error when the bind fails; the system's error text is passed in.
    std::function<std::vector<std::string>(const std::string& error)> bind_failure_lines;
    // Stack of each connection thread; 0 is the platform's default.
    std::size_t connection_stack = 0;
    // Connections open on this door at once; a socket beyond them is closed unserved.
    std::uint32_t max_connections = 0;
    // Serves one accepted socket (TCP_NODELAY set); the loop closes fd when it returns. `peer`
    // is the client's "ip:port".
    std::function<void(int fd, const std::string& peer)> serve;
};

// Runs the listener on the calling thread; returns only when the bind fails.
void run_door_listener(const DoorListener& door);

}  // namespace qorkiv
