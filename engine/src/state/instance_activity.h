// What the running instance records about itself, shared by every session and by the read
// views: the open sessions, the statement history, the counters, the SELECT samples, the
// machine's size and the start time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "core/session_registry.h"
#include "core/statement_history.h"
#include "core/system_counters.h"

namespace kivdb {

// The processors online and the installed memory, as sysconf reports them (0 when unknown).
std::uint64_t online_processors();
std::uint64_t physical_memory_bytes();

// One active-session-history sample: when a SELECT was accepted, by which session (its
// registry id, 0 for the server's own statements) and its first 80 bytes, with the secrets of
// PASSWORD / IDENTIFIED BY / ENCRYPTED BY / DECRYPTED BY masked.
struct AshSample {
    std::uint64_t sample_time = 0;  // Unix seconds
    std::string sql_text;
    std::uint64_t session_id = 0;
};

// The SELECT statements seen past the shortcuts: the active-session-history samples (oldest
// first, at most kAshCapacity) and their count, and the SELECT statements run. Readers record
// here side by side, on the engine and on its read views alike (they share one record), so
// all of it sits behind a small lock or in atomics of its own.
class QueryActivity {
  public:
    static constexpr std::size_t kAshCapacity = 1000;

    void record(AshSample sample);
    std::deque<AshSample> samples() const;
    std::uint64_t total_queries() const;
    void count_select() { selects_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t selects() const { return selects_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> selects_{0};
    mutable std::mutex mutex_;
    std::deque<AshSample> samples_;
    std::uint64_t total_queries_ = 0;
};

// The engine's instance record; read views share their engine's, so a session, a history or
// a counter is the same object from any of them.
struct InstanceActivity {
    QueryActivity queries;
    SessionRegistry sessions;
    StatementHistory statements;
    SystemCounters counters;
    // The machine: what the system says at construction, then what the server's capacity
    // probe found, set once at start-up.
    std::atomic<std::uint64_t> num_cpus{online_processors()};
    std::atomic<std::uint64_t> memory_bytes{physical_memory_bytes()};
    std::uint64_t startup_time = unix_seconds_now();  // Unix seconds
};

}  // namespace kivdb
