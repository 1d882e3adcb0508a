// The KIVBOLT worker pool and the accept loop of the PostgreSQL door.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/result.h"
#include "pg/session_context.h"
#include "pool/socket_channel.h"
#include "pool/startup_gate.h"

namespace qorkiv {

struct PoolShared {
    SocketChannel channel;
    // Sessions running plus sockets waiting in the channel.
    std::atomic<std::uint32_t> active_connections{0};
    // The unauthenticated slots; the sessions leave it through their SessionContext.
    std::shared_ptr<StartupGate> startup_gate;
};

// Starts pool_size detached workers "kivbolt-worker-{i}"; the error names the worker that could
// not start.
kivdb::Status start_kivbolt_pool(std::uint64_t pool_size, std::size_t stack_bytes,
                                 std::shared_ptr<PoolShared> pool, SessionContext context);

// Accepts on listen_fd until the listener is shut down or the channel closes. Each socket gets
// TCP_NODELAY, a start-up slot, and goes to the pool while fewer than max_connections are
// active; otherwise it is answered ErrorResponse 53300 "sorry, too many clients already" and
// closed, with a refusal line in the log.
void run_accept_loop(int listen_fd, std::uint32_t max_connections, PoolShared& pool,
                     const std::atomic<bool>& shutting_down);

}  // namespace qorkiv
