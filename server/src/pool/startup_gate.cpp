// The start-up gate: slots for silent connections and the start-up deadline.
#include "pool/startup_gate.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "main/log.h"
#include "main/named_thread.h"

namespace qorkiv {

// The division drops the remainder: 100 connections give 25 slots, and 3 give 0, which the other
// constructor raises to 1.
StartupGate::StartupGate(std::uint32_t max_connections, std::string push_out_line)
    : StartupGate(max_connections / 4, kStartupTimeout) {
    push_out_line_ = std::move(push_out_line);
}

StartupGate::StartupGate(std::uint32_t slots, std::chrono::seconds timeout)
    : limit_(std::max<std::uint32_t>(1, slots)), timeout_(timeout) {}

// The thread's lambda holds its own shared_ptr, and watch_loop has no exit, so the gate outlives
// its other owners.
kivdb::Status StartupGate::start_watch(const std::shared_ptr<StartupGate>& self) {
    return spawn_named_thread("startup-watch", 0, [self] { self->watch_loop(); });
}

void StartupGate::admit(int fd) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    sockets_[fd] = Admitted{now, now + timeout_, true};
    (void)push_out_excess(now);
    // The watch may be asleep with no time limit or until a later moment; waking it makes it count
    // in this socket's deadline and grace.
    changed_.notify_one();
}

void StartupGate::spoke(int fd) {
    std::lock_guard lock(mutex_);
    const auto socket = sockets_.find(fd);
    // The gate may have shut this socket down and dropped it already, so it is looked up; indexing
    // the map would add an entry again.
    if (socket != sockets_.end()) socket->second.silent = false;
}

void StartupGate::leave(int fd) {
    std::lock_guard lock(mutex_);
    sockets_.erase(fd);
}

void StartupGate::shut(std::map<int, Admitted>::iterator socket) {
    // The session still owns the socket (it leaves before closing it); shutting it down ends
    // its blocked reads and writes.
    ::shutdown(socket->first, SHUT_RDWR);
    sockets_.erase(socket);
}

// On equal times the lower descriptor wins, as the map is walked in order and the comparison is
// strict.
std::pair<std::map<int, StartupGate::Admitted>::iterator, std::size_t>
StartupGate::longest_silent() {
    std::size_t silent = 0;
    auto longest = sockets_.end();
    for (auto socket = sockets_.begin(); socket != sockets_.end(); ++socket) {
        if (!socket->second.silent) continue;
        ++silent;
        if (longest == sockets_.end() || socket->second.since < longest->second.since) {
            longest = socket;
        }
    }
    return {longest, silent};
}

void StartupGate::push_out(std::map<int, Admitted>::iterator socket) {
    shut(socket);
    if (!push_out_line_.empty()) log_err(push_out_line_);
}

std::optional<StartupGate::Clock::time_point> StartupGate::push_out_excess(Clock::time_point now) {
    while (true) {
        const auto [longest, silent] = longest_silent();
        // limit_ is at least 1, so past this line a silent socket exists and `longest` can be
        // dereferenced.
        if (silent <= limit_) return std::nullopt;
        const Clock::time_point grace_ends = longest->second.since + kSilenceGrace;
        // The longest silent socket's grace ends first, so if it is still running, so is that of
        // the others. With 40 ms waited, the watch is told to return in 60 ms.
        if (now < grace_ends) return grace_ends;
        push_out(longest);
    }
}

bool StartupGate::push_out_for_newcomer() {
    std::lock_guard lock(mutex_);
    const auto longest = longest_silent().first;
    if (longest == sockets_.end()) return false;
    push_out(longest);
    return true;
}

std::optional<StartupGate::Clock::time_point> StartupGate::expire(Clock::time_point now) {
    std::optional<Clock::time_point> earliest;
    for (auto socket = sockets_.begin(); socket != sockets_.end();) {
        // Taken before shut() erases the entry, which invalidates `socket` but no other map
        // iterator.
        const auto next = std::next(socket);
        if (socket->second.deadline <= now) {
            shut(socket);
        } else if (!earliest || socket->second.deadline < *earliest) {
            earliest = socket->second.deadline;
        }
        socket = next;
    }
    return earliest;
}

void StartupGate::watch_loop() {
    std::unique_lock lock(mutex_);
    // Each pass works everything out afresh, so a spurious or early wake-up does no harm. The
    // waits release mutex_, letting sessions in.
    while (true) {
        const Clock::time_point now = Clock::now();
        const std::optional<Clock::time_point> deadline = expire(now);
        const std::optional<Clock::time_point> grace = push_out_excess(now);
        if (!deadline && !grace) {
            changed_.wait(lock);
        } else {
            // A missing time counts as the far end of the clock, so the other one wins.
            changed_.wait_until(lock, std::min(deadline.value_or(Clock::time_point::max()),
                                               grace.value_or(Clock::time_point::max())));
        }
    }
}

void StartupGate::Pass::leave() {
    // Leaving once matters: after the socket is closed its number can be given to a new
    // connection, whose entry a second leave would erase.
    if (left_) return;
    left_ = true;
    gate_.leave(fd_);
}

}  // namespace qorkiv
