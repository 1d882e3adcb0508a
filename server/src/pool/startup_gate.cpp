// The start-up gate: unauthenticated slots and the start-up deadline.
#include "pool/startup_gate.h"

#include <sys/socket.h>

#include <algorithm>

#include "main/named_thread.h"

namespace qorkiv {

StartupGate::StartupGate(std::uint32_t max_connections)
    : StartupGate(max_connections / 4, kStartupTimeout) {}

StartupGate::StartupGate(std::uint32_t slots, std::chrono::seconds timeout)
    : limit_(std::max<std::uint32_t>(1, slots)), timeout_(timeout) {}

kivdb::Status StartupGate::start_watch(const std::shared_ptr<StartupGate>& self) {
    return spawn_named_thread("startup-watch", 0, [self] { self->watch_loop(); });
}

namespace {

template <typename Map>
auto earliest(Map& deadlines) {
    return std::min_element(deadlines.begin(), deadlines.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; });
}

}  // namespace

bool StartupGate::admit(int fd) {
    std::lock_guard lock(mutex_);
    const bool full = deadlines_.size() >= limit_;
    if (full) {
        // The session still owns that socket (it leaves before closing it).
        const auto oldest = earliest(deadlines_);
        ::shutdown(oldest->first, SHUT_RDWR);
        deadlines_.erase(oldest);
    }
    deadlines_[fd] = Clock::now() + timeout_;
    changed_.notify_one();
    return full;
}

void StartupGate::leave(int fd) {
    std::lock_guard lock(mutex_);
    deadlines_.erase(fd);
}

void StartupGate::watch_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        const auto first = earliest(deadlines_);
        if (first == deadlines_.end()) {
            changed_.wait(lock);
        } else if (const Clock::time_point deadline = first->second; Clock::now() < deadline) {
            // A copy: the entry may be erased while the lock is released.
            changed_.wait_until(lock, deadline);
        } else {
            // The session still owns the socket (it leaves before closing it); shutting it
            // down ends its blocked reads and writes.
            ::shutdown(first->first, SHUT_RDWR);
            deadlines_.erase(first);
        }
    }
}

void StartupGate::Pass::leave() {
    if (left_) return;
    left_ = true;
    gate_.leave(fd_);
}

}  // namespace qorkiv
