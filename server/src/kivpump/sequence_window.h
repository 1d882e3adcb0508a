// Which sequence numbers of a channel session have run, so a datagram sent twice (a client's
// retry, a duplicate on the network, a replay) runs once.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace qorkiv {

class SequenceWindow {
  public:
    // The sequence numbers below the highest that are remembered one by one; older ones count
    // as run, since whether they ran can no longer be told.
    static constexpr std::size_t kWindow = 4096;

    bool already_run(std::uint32_t sequence) const;
    void mark_run(std::uint32_t sequence);

    // The highest sequence number run; 0 before the first.
    std::uint32_t highest() const { return highest_; }

  private:
    bool any_ = false;
    std::uint32_t highest_ = 0;
    std::bitset<kWindow> run_;  // bit i: highest_ - i has run
};

}  // namespace qorkiv
