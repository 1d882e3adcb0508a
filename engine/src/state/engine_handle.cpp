// The engine lock: one try, then back off from 50 µs doubling below 1 ms, until the timeout.
#include "state/engine_handle.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace kivdb {

EngineHandle::Guard::Guard(std::unique_lock<std::mutex> lock, EngineHandle* handle)
    : lock_(std::move(lock)),
      handle_(handle),
      engine_(handle->engine_.get()),
      exceptions_at_entry_(std::uncaught_exceptions()) {}

EngineHandle::Guard::Guard(Guard&& other) noexcept
    : lock_(std::move(other.lock_)),
      handle_(other.handle_),
      engine_(other.engine_),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

EngineHandle::Guard::~Guard() {
    // More exceptions in flight than when the lock was taken: a statement threw while
    // holding the engine, which may now be half-changed.
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        handle_->poisoned_.store(true);
    }
}

EngineHandle::EngineHandle(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

Result<EngineHandle::Guard> EngineHandle::try_lock_database() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return Error{"WouldBlock"};
    return Guard(std::move(lock), this);
}

Result<EngineHandle::Guard> EngineHandle::lock_database() {
    using Clock = std::chrono::steady_clock;
    const std::uint64_t timeout = lock_timeout_secs_.load();
    if (auto first = try_lock_database()) {
        if (poisoned_.load()) std::fputs("[QORDB] Recovering from poisoned mutex\n", stderr);
        return first;
    }
    const auto start = Clock::now();
    if (auto second = try_lock_database()) return second;
    const auto limit = std::chrono::seconds(timeout);
    auto pause = std::chrono::microseconds(50);
    while (true) {
        if (Clock::now() - start > limit) {
            return Error{
                "Server busy — another query holds the lock. Try again in a moment. "
                "(timeout=" +
                std::to_string(timeout) + "s)"};
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::microseconds(1000)) pause *= 2;
        if (auto guard = try_lock_database()) return guard;
    }
}

double EngineHandle::speed_points() const {
    std::shared_lock<std::shared_mutex> lock(speed_points_mutex_);
    return speed_points_;
}

void EngineHandle::set_speed_points(double points) {
    std::unique_lock<std::shared_mutex> lock(speed_points_mutex_);
    speed_points_ = points;
}

}  // namespace kivdb
