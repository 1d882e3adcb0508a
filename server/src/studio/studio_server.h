// The console's HTTP server inside the database process: a listener on its own thread that
// finds a free port from the configured one up, a sampler thread, and one thread per
// connection serving exactly one request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main/listener.h"
#include "studio/studio_context.h"

namespace qorkiv {

struct StudioStart {
    std::uint16_t port = 0;  // configured; 0 leaves the console off
    ListenAddress address = loopback_address();
    std::vector<std::string> hosts;  // names served besides loopback and the bound address
    std::size_t connection_stack = 32 * 1024 * 1024;
    // Everything but the ports, the names served, the session table and the statistics ring,
    // which the server fills in.
    StudioContext context;
};

// The listener's body: binds, starts the sampler and serves connections for the life of the
// process; returns only when no port could be bound (the server runs on without a console).
void run_studio_server(StudioStart start);

// Starts run_studio_server on the thread "studio-http"; a failure to start it is logged.
void start_studio_server(StudioStart start, std::size_t listener_stack);

// Serves one request on an accepted socket: reads it within fixed limits, checks access,
// dispatches and writes the reply with no lock held. The caller closes the socket.
void handle_studio_request(int fd, const std::string& peer, StudioContext& context);

// The name of the process listening on a port in `ss -tlnp` output; "unknown" when absent.
std::string port_occupant_from_ss(std::string_view output);

}  // namespace qorkiv
