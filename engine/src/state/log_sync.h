// LogSync: where sessions wait for their log records to reach the disk and the log flusher
// learns that someone waits (group commit).
//
// A session whose statement logged records waits, after it has released the engine lock,
// until the flusher reports those records fsynced; the first waiter wakes the flusher at once,
// and one fsync covers every record queued by then. Records nobody waits on are flushed on the
// flusher's own schedule. It has a mutex of its own and never touches the engine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/result.h"

namespace kivdb {

class LogSync {
  public:
    // Waits until every record up to `lsn` is on disk. Fails with the flush's error when a
    // flush attempted after the wait began failed.
    Status wait_durable(std::uint64_t lsn);

    // The flusher's pause: returns true as soon as a session waits for a record not yet on
    // disk, false when `pause` passed without one.
    bool wait_for_demand(std::chrono::microseconds pause);
    // Whether a session waits for a record not yet on disk.
    bool demanded() const;

    // Every record up to `lsn` is on disk: wakes the sessions waiting for them.
    void publish_durable(std::uint64_t lsn);
    // A flush failed: wakes the waiting sessions with its error.
    void publish_failure(const std::string& error);

    std::uint64_t durable_lsn() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable durable_changed_;
    std::condition_variable demand_;
    std::uint64_t durable_ = 0;
    std::uint64_t wanted_ = 0;
    std::uint64_t failures_ = 0;
    std::string last_failure_;
};

}  // namespace kivdb
