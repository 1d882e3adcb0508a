// The KIVBOLT pool's channel: accepted sockets waiting for a free worker, unbounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace qorkiv {

// Many senders, many receivers; thread-safe. A socket goes to the receiver that became idle
// last: its caches and its heap are the warm ones, so back-to-back connections reuse the memory
// the last one freed instead of faulting in fresh pages on another worker's heap.
class SocketChannel {
  public:
    // What a receiver got: a socket, or none because the channel closed or, for a bounded wait,
    // because the wait ran out.
    struct Received {
        std::optional<int> fd;
        bool closed = false;
    };

    // False when the channel was closed (the socket is then the caller's to close).
    bool send(int fd);
    // Waits for the next socket, at most `idle` when given.
    Received receive(std::optional<std::chrono::milliseconds> idle = std::nullopt);
    // Wakes every receiver; sockets still queued are closed.
    void close();

  private:
    // A receiver waiting for a socket of its own.
    struct Waiter {
        std::condition_variable handed;
        std::optional<int> fd;
    };

    std::mutex mutex_;
    std::deque<int> sockets_;
    // Idle receivers, the one that became idle last at the back.
    std::vector<Waiter*> idle_;
    bool closed_ = false;
};

}  // namespace qorkiv
