// Process entry of qorkivdb-server: runs the server on its own thread with a sized stack.
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "main/capacity_plan.h"
#include "main/heap_tuning.h"
#include "main/host_probe.h"
#include "main/log.h"
#include "main/named_thread.h"
#include "main/run_server.h"
#include "main/shutdown_watch.h"
#include "persistence/system_probe.h"

int main(int argc, char** argv) {
    qorkiv::restart_with_huge_page_heaps(argv);
    // A client that goes away mid-write must end its session, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    qorkiv::keep_freed_heap_for_reuse();
    qorkiv::block_shutdown_signals();

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::size_t stack = qorkiv::main_stack_bytes(kivdb::total_memory_bytes());
    int status = 0;
    std::string error;
    const bool finished = qorkiv::run_on_thread_and_join(
        "qorkivdb-main", stack, [&] { status = qorkiv::run_server(args); }, error);
    if (!finished) {
        if (!error.empty()) {
            qorkiv::log_err("Failed to spawn server thread: " + error);
            return 1;
        }
        qorkiv::log_err("[SERVER] Fatal: server thread panicked.");
        return 1;
    }
    return status;
}
