// Orderly stop on SIGTERM and SIGINT.
#pragma once

#include <atomic>
#include <memory>

#include "state/engine_handle.h"

namespace qorkiv {

struct ShutdownState {
    std::atomic<bool> shutting_down{false};
    std::atomic<int> listen_fd{-1};
    std::shared_ptr<kivdb::EngineHandle> engine;
};

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts later, so that only
// the watch receives them. Call before any other thread exists.
void block_shutdown_signals();

// Starts the thread "signal-handler": on SIGTERM or SIGINT it sets the shutdown flag, stops the
// accept loop, runs the flush hook, prints "[SHUTDOWN] Graceful shutdown..." and exits with 0.
// A failed start is ignored: the signals then stay blocked and are not acted on.
void start_shutdown_watch(std::shared_ptr<ShutdownState> state);

// Hook run before the process exits on a signal, with the engine reachable for a last flush.
void flush_before_exit(kivdb::EngineHandle& engine);

}  // namespace qorkiv
