// The last 300 samples of the engine's statement counters, one a second, for the console's
// activity charts.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace qorkiv {

inline constexpr std::size_t kStatsRingCapacity = 300;

// Cumulative counters of the current database; rates are the reader's business.
struct StatsSample {
    std::uint64_t t = 0;   // whole seconds since the server started
    std::uint64_t q = 0;   // statements
    std::uint64_t i = 0;   // inserts
    std::uint64_t s = 0;   // selects
    std::uint64_t u = 0;   // updates
    std::uint64_t d = 0;   // deletes
    std::uint64_t tc = 0;  // table slots, dropped ones included
    // When the statement runs below were read, in milliseconds since the server started: a rate
    // is taken over the time between two readings, never over when a reply arrived.
    std::uint64_t ms = 0;
    std::uint64_t runs = 0;        // client statements run (a COPY is one)
    std::uint64_t elapsed_us = 0;  // their time together
};

// Thread-safe: the mutex is held for one append or one copy.
class StatsRing {
  public:
    StatsRing() { samples_.reserve(kStatsRingCapacity); }
    // Appends until full, then overwrites the oldest sample.
    void push(const StatsSample& sample);
    // The stored samples, oldest first.
    std::vector<StatsSample> snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::vector<StatsSample> samples_;
    std::size_t head_ = 0;  // the next slot to overwrite once full
};

}  // namespace qorkiv
