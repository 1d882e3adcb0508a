// The instance's counters that V$SYSSTAT and V$SESSTAT show: raised where the counted thing
// happens, by any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kivdb {

enum class SystemStat : std::uint8_t {
    ExecuteCount,    // statements run by a client
    ParseCount,      // statement texts read (every statement is parsed from its text)
    UserCommits,     // COMMITs that ended a transaction
    UserRollbacks,   // ROLLBACKs that ended a transaction
    BytesSent,       // bytes written to PostgreSQL clients
    BytesReceived,   // bytes read from PostgreSQL clients
    RedoSize,        // bytes written to the statement log
    PhysicalWrites,  // fsyncs of the statement log
};

inline constexpr std::size_t kSystemStatCount = 8;

class SystemCounters {
  public:
    void add(SystemStat stat, std::uint64_t amount = 1) {
        values_[index(stat)].fetch_add(amount, std::memory_order_relaxed);
    }
    std::uint64_t value(SystemStat stat) const {
        return values_[index(stat)].load(std::memory_order_relaxed);
    }

  private:
    static std::size_t index(SystemStat stat) { return static_cast<std::size_t>(stat); }
    std::array<std::atomic<std::uint64_t>, kSystemStatCount> values_{};
};

}  // namespace kivdb
