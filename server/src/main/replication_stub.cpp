// The replication placeholder thread.
#include "main/replication_stub.h"

#include <chrono>
#include <thread>

#include "main/log.h"
#include "main/named_thread.h"

namespace qorkiv {

namespace {

constexpr auto kNap = std::chrono::seconds(60);

// Never returns: the process's end (the shutdown watch exits it) is the thread's end. Signals
// stay blocked here as in every thread but the watch, so a stop never waits for this sleep.
[[noreturn]] void raft_replication_stub() {
    log_err("[RAFT] Replication thread started (awaiting cluster config)");
    while (true) std::this_thread::sleep_for(kNap);
}

}  // namespace

void start_replication_stub(std::size_t stack_bytes) {
    (void)spawn_named_thread("raft-replication", stack_bytes, [] { raft_replication_stub(); });
}

}  // namespace qorkiv
