// The statement history, bounded by the number of texts and by each text's length.
#include "core/statement_history.h"

#include <algorithm>

#include "core/session_registry.h"
#include "core/text_util.h"

namespace kivdb {

void StatementHistory::record(std::string_view text, std::uint64_t elapsed_us, std::uint64_t rows) {
    const std::string_view trimmed = trim(text);
    std::string id = statement_sql_id(trimmed);
    const std::uint64_t now = unix_seconds_now();
    std::lock_guard lock(mutex_);
    ++total_runs_;
    total_elapsed_us_ += elapsed_us;
    auto found = by_id_.find(id);
    if (found == by_id_.end()) {
        if (by_id_.size() >= kCapacity) {
            by_id_.erase(by_recency_.front().sql_id);
            by_recency_.pop_front();
        }
        by_recency_.push_back(
            {id, std::string(truncate_utf8(trimmed, kStoredTextBytes)), 0, 0, 0, 0, 0});
        found = by_id_.emplace(std::move(id), std::prev(by_recency_.end())).first;
    } else {
        by_recency_.splice(by_recency_.end(), by_recency_, found->second);
    }
    StatementStats& stats = *found->second;
    ++stats.executions;
    stats.elapsed_us += elapsed_us;
    stats.max_elapsed_us = std::max(stats.max_elapsed_us, elapsed_us);
    stats.rows += rows;
    stats.last_run = now;
}

std::vector<StatementStats> StatementHistory::entries() const {
    std::lock_guard lock(mutex_);
    return {by_recency_.begin(), by_recency_.end()};
}

std::uint64_t StatementHistory::total_runs() const {
    std::lock_guard lock(mutex_);
    return total_runs_;
}

std::uint64_t StatementHistory::total_elapsed_us() const {
    std::lock_guard lock(mutex_);
    return total_elapsed_us_;
}

// FNV-1a over the bytes, written as 13 base-32 digits (65 bits: the top one is always 0).
std::string statement_sql_id(std::string_view text) {
    constexpr std::string_view kDigits = "0123456789abcdfghjkmnpqrstuvwxyz";
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    std::string id(13, '0');
    for (std::size_t i = id.size(); i-- > 0;) {
        id[i] = kDigits[hash & 31U];
        hash >>= 5;
    }
    return id;
}

}  // namespace kivdb
