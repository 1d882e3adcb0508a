// The latest slow statements, a fixed ring of 100 records for the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qorkiv {

struct QueryRecord {
    std::string sql;  // at most 200 bytes, secrets redacted
    std::string peer;
    std::uint64_t duration_ms = 0;
    std::uint64_t timestamp = 0;  // Unix seconds
};

// Thread-safe: every operation takes the history's own mutex for the update or copy only.
class QueryHistory {
  public:
    explicit QueryHistory(std::size_t capacity = 100);
    // Appends until full, then overwrites the oldest record.
    void record_query_history(QueryRecord record);
    // At most limit records, newest first.
    std::vector<QueryRecord> recent_queries(std::size_t limit) const;

  private:
    mutable std::mutex mutex_;
    std::vector<QueryRecord> entries_;
    std::size_t head_ = 0;
    std::size_t capacity_;
};

}  // namespace qorkiv
