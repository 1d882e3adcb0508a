// The engine's reader-writer lock and its turnstile.
#include "state/engine_lock.h"

namespace kivdb {

void EngineLock::lock() {
    std::lock_guard<std::timed_mutex> turn(turnstile_);
    rw_.lock();
}

bool EngineLock::try_lock() {
    std::unique_lock<std::timed_mutex> turn(turnstile_, std::try_to_lock);
    return turn.owns_lock() && rw_.try_lock();
}

void EngineLock::lock_shared() {
    std::lock_guard<std::timed_mutex> turn(turnstile_);
    rw_.lock_shared();
}

bool EngineLock::try_lock_shared() {
    std::unique_lock<std::timed_mutex> turn(turnstile_, std::try_to_lock);
    return turn.owns_lock() && rw_.try_lock_shared();
}

}  // namespace kivdb
