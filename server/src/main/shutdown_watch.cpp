// Orderly stop on SIGTERM and SIGINT.
#include "main/shutdown_watch.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "main/log.h"
#include "main/named_thread.h"
#include "persistence/flush_loop.h"

namespace qorkiv {

namespace {

sigset_t shutdown_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void shutdown_watch_loop(ShutdownState& state) {
    const sigset_t set = shutdown_signals();
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
    state.shutting_down.store(true);
    if (const int fd = state.listen_fd.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (state.engine) flush_before_exit(*state.engine);
    log_err("[SHUTDOWN] Graceful shutdown...");
    std::fflush(nullptr);
    // Detached workers may still hold sessions; leaving without running destructors avoids
    // tearing shared records down under them.
    ::_exit(0);
}

}  // namespace

void block_shutdown_signals() {
    const sigset_t set = shutdown_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void start_shutdown_watch(std::shared_ptr<ShutdownState> state) {
    (void)spawn_named_thread("signal-handler", 0, [state] { shutdown_watch_loop(*state); });
}

void flush_before_exit(kivdb::EngineHandle& engine) {
    // A failure is already reported as "[WAL] CRITICAL: ..."; the process stops either way.
    (void)kivdb::final_flush(engine);
}

}  // namespace qorkiv
