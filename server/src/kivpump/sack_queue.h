// The acknowledgements waiting for a PostgreSQL session to write them into its connection.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qorkiv {

// Filled by the UDP listener, drained by the session before it reads its client's next message.
// Bounded: a client that sends datagrams but never a PostgreSQL message cannot grow it without
// end; what does not fit is dropped, as a lost datagram would be (each SACK carries the highest
// sequence seen, so a later one still tells the client how far the server got).
class SackQueue {
  public:
    static constexpr std::size_t kMaxSacks = 1024;
    static constexpr std::size_t kMaxBytes = 4 << 20;

    // False when the SACK did not fit and was dropped.
    bool push(std::string sack);
    // Every queued SACK, oldest first; the queue is empty afterwards.
    std::vector<std::string> take_all();

  private:
    std::mutex mutex_;
    std::deque<std::string> sacks_;
    std::size_t bytes_ = 0;
};

}  // namespace qorkiv
