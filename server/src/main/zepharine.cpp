// ZEPHARINE workers: per-worker job queues, one-slot replies and the worker loop.
#include "main/zepharine.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/time_zone.h"
#include "main/guarded_run.h"
#include "main/log.h"
#include "main/named_thread.h"

namespace qorkiv {

namespace {

// Where a worker leaves the one answer its caller waits for.
struct ReplySlot {
    // Guards outcome, which the worker writes and the waiting caller reads.
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<StatementOutcome> outcome;

    void put(StatementOutcome value) {
        {
            std::lock_guard lock(mutex);
            outcome = std::move(value);
        }
        // The caller may wake and drop its reference as soon as the lock is free; the worker's Job
        // still holds the slot, so filled exists for this call.
        filled.notify_one();
    }

    StatementOutcome take() {
        std::unique_lock lock(mutex);
        // The predicate also covers an answer put before the caller began to wait.
        filled.wait(lock, [&] { return outcome.has_value(); });
        // Moves the answer out but leaves the optional engaged, so a slot is to be taken from
        // once.
        return std::move(*outcome);
    }
};

struct Job {
    kivdb::SessionId session = kivdb::kSystemSession;
    // An owned copy, so the queued job does not depend on the caller's text.
    std::string statement;
    std::shared_ptr<ReplySlot> reply;
    // The asking session's time zone record, bound on the worker while the job runs (the
    // session waits for the reply meanwhile).
    kivdb::SessionTimeZone* zone = nullptr;
    // Runs the statement in place of the worker's own runner when set (one batch's reads).
    std::shared_ptr<const StatementRunner> runner;
};

constexpr std::string_view kWorkerDead = "ZEPHARINE: worker thread is dead";

StatementOutcome run_caught(const StatementRunner& runner, kivdb::SessionId session,
                            std::string_view statement) {
    // The caller waits in take() without a time limit, so a failure caught here has to become an
    // outcome like any other, or no reply would be put.
    return run_guarded([&] { return runner(session, statement); },
                       [&](std::string_view what) -> StatementOutcome {
                           return {statement_panic("Zepharine worker", statement, what)};
                       });
}

}  // namespace

// An unbounded multi-producer queue with one consumer, the worker.
struct ZepharineEngine::WorkerQueue {
    // Guards jobs, closed and running together, so that idle() sees them in one consistent state.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    bool closed = false;
    bool running = false;  // the worker is on a job

    bool push(Job job) {
        {
            std::lock_guard lock(mutex);
            // Tested under the lock that close() takes: a job is either queued before the close
            // and still run, or refused here.
            if (closed) return false;
            jobs.push_back(std::move(job));
        }
        ready.notify_one();
        return true;
    }

    // The next job; nothing once the queue is closed and empty.
    std::optional<Job> pop() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return closed || !jobs.empty(); });
        // Set under the same lock that removes the job, so idle() cannot find the queue empty
        // while the job is in hand but not yet marked. Jobs left at closing are still handed out,
        // since only an empty queue ends the loop.
        running = !jobs.empty();
        if (!running) return std::nullopt;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    // The answer is a snapshot: another thread may push a job as soon as the lock is released.
    bool idle() {
        std::lock_guard lock(mutex);
        return !running && jobs.empty();
    }

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        ready.notify_all();
    }
};

namespace {

void worker_loop(const std::shared_ptr<ZepharineEngine::WorkerQueue>& queue,
                 const StatementRunner& runner) {
    while (std::optional<Job> job = queue->pop()) {
        const kivdb::SessionZoneScope zone(job->zone);
        // The reference stays valid for the run because job, which shares ownership of its runner,
        // lives until the end of the iteration.
        const StatementRunner& run = job->runner ? *job->runner : runner;
        StatementOutcome outcome = run_caught(run, job->session, job->statement);
        {
            // Cleared before the reply is put, so a caller that has its answer does not find the
            // worker still busy with that same job.
            std::lock_guard lock(queue->mutex);
            queue->running = false;
        }
        job->reply->put(std::move(outcome));
    }
}

}  // namespace

kivdb::Result<std::shared_ptr<ZepharineEngine>> ZepharineEngine::start(std::size_t workers,
                                                                       std::size_t stack_bytes,
                                                                       StatementRunner runner) {
    std::shared_ptr<ZepharineEngine> engine(new ZepharineEngine());
    // A request for 0 workers still starts one.
    for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i) {
        auto queue = std::make_shared<WorkerQueue>();
        // The thread holds its own reference to the queue and its own copy of the runner, so
        // neither depends on the engine object staying alive.
        const kivdb::Status started =
            spawn_named_thread("zepharine-worker-" + std::to_string(i), stack_bytes,
                               [queue, runner] { worker_loop(queue, runner); });
        if (!started) {
            // Returning drops the engine, whose destructor closes the queues of the workers
            // already started, and their loops end.
            return kivdb::Error{"[ZEPHARINE] Failed to spawn worker " + std::to_string(i) + ": " +
                                started.error()};
        }
        engine->queues_.push_back(std::move(queue));
    }
    return engine;
}

// Closes the queues without waiting for the workers, which finish the jobs already queued and then
// leave their loops.
ZepharineEngine::~ZepharineEngine() {
    for (const auto& queue : queues_) queue->close();
}

StatementOutcome ZepharineEngine::execute(std::string_view statement, std::size_t worker,
                                          kivdb::SessionId session) {
    // Blocks until the worker has answered. The worker index is not checked and must be below the
    // number of queues.
    auto reply = std::make_shared<ReplySlot>();
    if (!queues_[worker]->push(
            Job{session, std::string(statement), reply, kivdb::bound_session_zone(), nullptr})) {
        return {kivdb::QueryResult::error(std::string(kWorkerDead))};
    }
    return reply->take();
}

bool ZepharineEngine::idle(std::size_t worker) const { return queues_[worker]->idle(); }

BatchResults ZepharineEngine::execute_batch(std::vector<BatchEntry> entries,
                                            kivdb::SessionId session, StatementRunner runner) {
    std::shared_ptr<const StatementRunner> shared_runner;
    // One runner object serves the whole batch, so several workers may call it at the same time.
    // Without one, shared_runner stays null and each worker uses its own.
    if (runner) shared_runner = std::make_shared<const StatementRunner>(std::move(runner));
    // Read on the calling thread, where the session's zone is bound; the workers get the pointer
    // with each job.
    kivdb::SessionTimeZone* zone = kivdb::bound_session_zone();
    BatchResults results;
    results.reserve(entries.size());
    std::vector<std::pair<std::uint64_t, std::shared_ptr<ReplySlot>>> pending;
    pending.reserve(entries.size());
    for (BatchEntry& entry : entries) {
        auto reply = std::make_shared<ReplySlot>();
        // Every entry is queued before any reply is awaited, so different workers run side by
        // side, while entries for one worker keep their order.
        if (queues_[entry.worker]->push(
                Job{session, std::move(entry.statement), reply, zone, shared_runner})) {
            pending.emplace_back(entry.position, std::move(reply));
        } else {
            results.emplace_back(
                entry.position,
                StatementOutcome{kivdb::QueryResult::error(std::string(kWorkerDead))});
        }
    }
    // Collecting every reply before returning also keeps the caller waiting while workers use its
    // zone record.
    for (auto& [position, reply] : pending) results.emplace_back(position, reply->take());
    // Refused entries were added ahead of the answered ones. If position 1 of 0, 1, 2 was refused,
    // the list reads 1, 0, 2 until sorted.
    std::stable_sort(results.begin(), results.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return results;
}

std::size_t zepharine_worker_count(std::uint64_t configured, std::uint64_t cores) {
    // A configured count is taken as it is; 0 means one worker per core but at least four, so 2
    // cores give 4 and 16 give 16.
    if (configured > 0) return static_cast<std::size_t>(configured);
    return static_cast<std::size_t>(std::max<std::uint64_t>(cores, 4));
}

}  // namespace qorkiv
