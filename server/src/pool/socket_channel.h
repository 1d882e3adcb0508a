// The KIVBOLT pool's channel: accepted sockets waiting for a free worker, unbounded.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace qorkiv {

// Many senders, many receivers; thread-safe.
class SocketChannel {
  public:
    // False when the channel was closed (the socket is then the caller's to close).
    bool send(int fd);
    // Waits for the next socket; nothing once the channel is closed and empty.
    std::optional<int> receive();
    // Wakes every receiver; sockets still queued are closed.
    void close();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> sockets_;
    bool closed_ = false;
};

}  // namespace qorkiv
