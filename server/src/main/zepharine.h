// ZEPHARINE: a fixed set of worker threads, each running the statements routed to it in arrival
// order through the statement entry.
//
// A caller hands a statement to worker (routing value modulo workers()) and blocks until that
// worker's answer arrives on the call's own one-slot reply. The engine itself still runs one
// statement at a time under its lock; what runs in parallel is everything around it (the
// sessions' reading, decoding, encoding and writing, and reads of the committed state, which
// take no lock). A session waits for each answer before it sends its next statement, so its
// statements keep their order; a batch is queued whole only when its entries may run in any
// order (pg/statement_batch.h hands over runs of reads that way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "main/statement_entry.h"

namespace qorkiv {

// Runs one statement of a session on a worker thread. An exception it throws is caught by the
// worker, which answers "INTERNAL: {}" and goes on with its next job.
using StatementRunner =
    std::function<StatementOutcome(kivdb::SessionId session, std::string_view statement)>;

// One statement of a batch: the caller's index of it and the worker (< workers()) that runs it.
struct BatchEntry {
    std::string statement;
    std::uint64_t position = 0;
    std::size_t worker = 0;
};

// A batch's answers, ordered by position.
using BatchResults = std::vector<std::pair<std::uint64_t, StatementOutcome>>;

class ZepharineEngine {
  public:
    struct WorkerQueue;

    // Starts `workers` (at least 1) detached threads "zepharine-worker-{i}" with the given stack
    // size. A thread that cannot be started fails with "[ZEPHARINE] Failed to spawn worker {}:
    // {}"; the workers already started end when the returned error drops their queues.
    static kivdb::Result<std::shared_ptr<ZepharineEngine>> start(std::size_t workers,
                                                                 std::size_t stack_bytes,
                                                                 StatementRunner runner);

    // Closes every queue: each worker finishes the jobs already queued, then ends.
    ~ZepharineEngine();
    ZepharineEngine(const ZepharineEngine&) = delete;
    ZepharineEngine& operator=(const ZepharineEngine&) = delete;

    std::size_t workers() const { return queues_.size(); }

    // Runs the session's statement on worker `worker` (< workers()) and waits for its answer,
    // without a deadline. "ZEPHARINE: worker thread is dead" when the worker's queue is closed.
    StatementOutcome execute(std::string_view statement, std::size_t worker,
                             kivdb::SessionId session);

    // Queues every entry of the session's batch before it waits for the first answer, so the
    // workers run their shares side by side while each runs its own entries in list order.
    // `runner` runs the batch's statements in place of the workers' own when it is given. An
    // entry whose worker is dead answers "ZEPHARINE: worker thread is dead"; the others run.
    BatchResults execute_batch(std::vector<BatchEntry> entries, kivdb::SessionId session,
                               StatementRunner runner = {});

    // Worker `worker` has no job queued or running at this moment.
    bool idle(std::size_t worker) const;

  private:
    ZepharineEngine() = default;
    std::vector<std::shared_ptr<WorkerQueue>> queues_;
};

// The worker count: `configured` when above 0, else the available cores raised to at least 4.
std::size_t zepharine_worker_count(std::uint64_t configured, std::uint64_t cores);

}  // namespace qorkiv
