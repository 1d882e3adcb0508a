// EngineHandle: the shared handle that owns the Engine behind its one mutex.
//
// Every door and background thread reaches the engine only through lock_database or
// try_lock_database; the Guard they return is the only way to an Engine&, and it runs one
// statement (or one console operation) and is dropped before the caller talks to a client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/result.h"
#include "state/engine.h"

namespace kivdb {

class EngineHandle {
  public:
    // A held engine lock. When an exception leaves the scope that holds it (a statement
    // threw), the handle is marked poisoned; the engine stays usable as it was left.
    class Guard {
      public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

        Engine& engine() { return *engine_; }
        Engine* operator->() { return engine_; }

      private:
        friend class EngineHandle;
        Guard(std::unique_lock<std::mutex> lock, EngineHandle* handle);

        std::unique_lock<std::mutex> lock_;
        EngineHandle* handle_;
        Engine* engine_;
        int exceptions_at_entry_;
    };

    explicit EngineHandle(std::unique_ptr<Engine> engine);

    // Takes the lock: one try, then tries with sleeps of 50 µs doubling while below 1 ms,
    // until more than the lock timeout has passed since the second try; then fails with
    // "Server busy — another query holds the lock. Try again in a moment. (timeout={}s)".
    // Taking a poisoned lock at the first try writes "[QORDB] Recovering from poisoned mutex"
    // to standard error.
    Result<Guard> lock_database();
    // One try, no waiting: fails with "WouldBlock" when the lock is held.
    Result<Guard> try_lock_database();

    // Set once at start-up, before clients are served.
    void set_lock_timeout_seconds(std::uint64_t seconds) { lock_timeout_secs_.store(seconds); }
    std::uint64_t lock_timeout_seconds() const { return lock_timeout_secs_.load(); }

    bool poisoned() const { return poisoned_.load(); }

    // The speed-mode points value, behind a read-write lock of its own (not the engine's).
    double speed_points() const;
    void set_speed_points(double points);

  private:
    std::mutex mutex_;
    std::unique_ptr<Engine> engine_;
    std::atomic<std::uint64_t> lock_timeout_secs_{30};
    std::atomic<bool> poisoned_{false};
    mutable std::shared_mutex speed_points_mutex_;
    double speed_points_ = 1.0;
};

}  // namespace kivdb
