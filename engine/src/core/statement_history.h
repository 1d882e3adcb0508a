// The statement history: one entry per distinct statement text, with its runs, time and rows,
// kept for the latest texts run. V$SQL and V$TOP_SQL read it, and the console through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivdb {

struct StatementStats {
    std::string sql_id;  // statement_sql_id of the text
    std::string text;    // at most kStoredTextBytes of the text
    std::uint64_t executions = 0;
    std::uint64_t elapsed_us = 0;  // all runs together
    std::uint64_t max_elapsed_us = 0;
    std::uint64_t rows = 0;
    std::uint64_t last_run = 0;  // Unix seconds
};

// Thread-safe: every operation takes the history's own mutex for the update or copy only.
class StatementHistory {
  public:
    static constexpr std::size_t kCapacity = 1000;
    static constexpr std::size_t kStoredTextBytes = 1000;

    // Counts one run of `text` (as the client sent it, secrets already redacted; it is
    // trimmed here). The text run longest ago leaves once kCapacity texts are kept.
    void record(std::string_view text, std::uint64_t elapsed_us, std::uint64_t rows);
    // The kept entries, the one run longest ago first.
    std::vector<StatementStats> entries() const;
    // Every run counted since start, and their time in microseconds (evicted texts included).
    std::uint64_t total_runs() const;
    std::uint64_t total_elapsed_us() const;

  private:
    mutable std::mutex mutex_;
    std::list<StatementStats> by_recency_;  // run longest ago first
    std::unordered_map<std::string, std::list<StatementStats>::iterator> by_id_;
    std::uint64_t total_runs_ = 0;
    std::uint64_t total_elapsed_us_ = 0;
};

// A stable 13-character id of a statement text (digits and lower-case letters): the same text
// always gets the same id, also across restarts.
std::string statement_sql_id(std::string_view text);

}  // namespace kivdb
