// The latest slow statements, a fixed ring of 100 records for the console.
#include "pg/query_history.h"

namespace qorkiv {

// At least one slot, or the modulo in record_query_history would divide by zero.
QueryHistory::QueryHistory(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {
    entries_.reserve(capacity_);
}

void QueryHistory::record_query_history(QueryRecord record) {
    std::lock_guard lock(mutex_);
    if (entries_.size() < capacity_) {
        entries_.push_back(std::move(record));
    } else {
        entries_[head_] = std::move(record);
    }
    // Once the ring is full, head_ is the oldest slot: with capacity 3, the fourth record
    // overwrites slot 0 and head_ becomes 1.
    head_ = (head_ + 1) % capacity_;
}

std::vector<QueryRecord> QueryHistory::recent_queries(std::size_t limit) const {
    std::lock_guard lock(mutex_);
    std::vector<QueryRecord> out;
    const std::size_t count = entries_.size();
    // Starts just past the newest record; a full ring of 3 with head_ 1 is read as slots 0, 2, 1.
    std::size_t slot = head_ == 0 ? count : head_;
    for (std::size_t i = 0; i < count && out.size() < limit; ++i) {
        slot = slot == 0 ? count - 1 : slot - 1;
        out.push_back(entries_[slot]);
    }
    return out;
}

}  // namespace qorkiv
