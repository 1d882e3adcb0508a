// The engine lock: try, then back off from 50 µs doubling below 1 ms, until the timeout.
#include "lib/engine_handle.h"

#include <string>
#include <thread>

namespace kivdb {

EngineHandle::EngineHandle(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

// Moving the lock into the Guard keeps the mutex held until the Guard is destroyed; on failure the
// local lock owns nothing, so returning releases nothing.
std::optional<EngineHandle::Guard> EngineHandle::try_lock_database() {
    std::unique_lock<std::timed_mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Guard(std::move(lock), engine_.get());
}

Result<EngineHandle::Guard> EngineHandle::lock_database() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(lock_timeout_seconds_);
    auto pause = std::chrono::microseconds(50);
    while (true) {
        // The attempt comes before the deadline test, so even a timeout of 0 tries the lock once.
        if (auto guard = try_lock_database()) return std::move(*guard);
        if (Clock::now() >= deadline) {
            return Error{"Server busy — another query holds the lock. Try again in a moment. "
                         "(timeout=" + std::to_string(lock_timeout_seconds_) + "s)"};
        }
        std::this_thread::sleep_for(pause);
        // The test precedes the doubling, so the pauses run 50, 100, 200, 400, 800 and then stay
        // at 1600 µs.
        if (pause < std::chrono::microseconds(1000)) pause *= 2;
    }
}

}  // namespace kivdb
