// EngineLock: the engine's reader-writer lock, fair to writers.
//
// A plain shared mutex lets a steady stream of readers keep a writer waiting past its lock
// timeout. Here every taker passes one turnstile first; a writer keeps it until it holds the
// lock, so readers that come after a waiting writer queue behind it. Nobody holds the turnstile
// while holding the lock, so waiting on a condition with the lock released never blocks it.
// Meets the standard's (timed, shared) lockable requirements: unique_lock, shared_lock and
// condition_variable_any work with it.
#pragma once

#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace kivdb {

class EngineLock {
  public:
    void lock();
    bool try_lock();
    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<std::timed_mutex> turn(turnstile_, deadline);
        return turn.owns_lock() && rw_.try_lock_until(deadline);
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
        return try_lock_until(std::chrono::steady_clock::now() + timeout);
    }
    void unlock() { rw_.unlock(); }

    void lock_shared();
    bool try_lock_shared();
    template <class Clock, class Duration>
    bool try_lock_shared_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<std::timed_mutex> turn(turnstile_, deadline);
        return turn.owns_lock() && rw_.try_lock_shared_until(deadline);
    }
    template <class Rep, class Period>
    bool try_lock_shared_for(const std::chrono::duration<Rep, Period>& timeout) {
        return try_lock_shared_until(std::chrono::steady_clock::now() + timeout);
    }
    void unlock_shared() { rw_.unlock_shared(); }

  private:
    std::timed_mutex turnstile_;
    std::shared_timed_mutex rw_;
};

}  // namespace kivdb
