// Speed mode's threads: workers that answer reads on a private copy of the database, and the
// coordinator that re-seeds them in the background.
//
// A worker serves its queue in arrival order on its own Engine, without any shared lock; a new
// copy arrives through the same queue, so every read queued after it sees the new copy. Nothing
// a worker runs is logged: it has no persistence attached.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/query_result.h"
#include "core/result.h"
#include "state/engine.h"

namespace qorkiv {

// The private engines of the workers: the tables, rows and catalogs a read looks at, copied
// from `from` (held by the caller under the engine lock). Rows and key structures are shared
// with `from` until either side writes them (core/row_list.h, schema/key_index.h), so a copy
// costs a pointer per chunk of rows, never a copy or a rebuild of a table. Nothing that changes
// the database is copied (sequences, routines, triggers), so statements needing them fail on
// the copy.
std::unique_ptr<kivdb::Engine> copy_for_reads(const kivdb::Engine& from);

// One answer slot: the requester waits on it with a deadline; the worker fills it once.
class SpeedReply {
  public:
    void fill(kivdb::QueryResult result);
    // The answer, or nothing when none came within `timeout` or the worker abandoned it
    // (`abandoned` then says which).
    std::optional<kivdb::QueryResult> wait(std::chrono::milliseconds timeout, bool& abandoned);
    void abandon();

  private:
    std::mutex mutex_;
    std::condition_variable filled_;
    std::optional<kivdb::QueryResult> result_;
    bool abandoned_ = false;
};

class SpeedWorker {
  public:
    struct Channel;

    // Starts "veltra-worker-{number}" (4 MiB stack) on `seed`. The error is the system's.
    static kivdb::Result<std::unique_ptr<SpeedWorker>> start(std::uint32_t number,
                                                             std::unique_ptr<kivdb::Engine> seed);
    // Closes the queue and waits for the thread to finish what is queued.
    ~SpeedWorker();
    SpeedWorker(const SpeedWorker&) = delete;
    SpeedWorker& operator=(const SpeedWorker&) = delete;

    // Queues a statement; null when the worker has ended (its queue is closed).
    std::shared_ptr<SpeedReply> ask(std::string statement);
    // Queues a fresh copy to replace the worker's engine; false when the worker has ended.
    bool reseed(std::unique_ptr<kivdb::Engine> copy);
    // Closes the queue and waits until the thread has ended.
    void join();

  private:
    explicit SpeedWorker(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    std::shared_ptr<Channel> channel_;
};

// The drain text: a worker answers it with the statements that carry its changes back. Workers
// run only reads, so the answer is always empty ("DRAIN 0").
inline constexpr std::string_view kDrainText = "VELTRA_INTERNAL_DRAIN_WORKER";

// The coordinator: a thread "veltra-coordinator" (2 MiB stack) that runs `reseed` whenever
// asked, coalescing requests that arrive while one runs.
class SpeedCoordinator {
  public:
    struct Channel;

    static kivdb::Result<std::unique_ptr<SpeedCoordinator>> start(std::function<void()> reseed);
    ~SpeedCoordinator();
    SpeedCoordinator(const SpeedCoordinator&) = delete;
    SpeedCoordinator& operator=(const SpeedCoordinator&) = delete;

    // Asks for a re-seed; returns at once.
    void request_reseed();
    // Stops the thread after the re-seed in hand and waits for it.
    void stop();

  private:
    explicit SpeedCoordinator(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    std::shared_ptr<Channel> channel_;
};

}  // namespace qorkiv
