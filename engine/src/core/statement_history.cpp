// The statement history, bounded by the number of texts and by each text's length.
#include "core/statement_history.h"

#include <algorithm>
#include <cstring>

#include "core/brief_lock.h"
#include "core/session_registry.h"
#include "core/text_util.h"

namespace kivdb {

void StatementHistory::record(std::string_view text, std::uint64_t elapsed_us, std::uint64_t rows) {
    record(text, statement_sql_id(trim(text)), elapsed_us, rows);
}

void StatementHistory::record(std::string_view text, std::string id, std::uint64_t elapsed_us,
                              std::uint64_t rows) {
    // Every statement of every session passes here: the entry a new text needs is built before
    // the lock and an evicted one freed after it, so the lock covers the lookup and the counts.
    std::list<StatementStats> fresh;
    fresh.push_back({std::move(id), std::string(truncate_utf8(trim(text), kStoredTextBytes)), 0, 0,
                     0, 0, 0});
    std::list<StatementStats> evicted;
    const std::uint64_t now = unix_seconds_now();
    const auto lock = lock_briefly_held(mutex_);
    ++total_runs_;
    total_elapsed_us_ += elapsed_us;
    auto found = by_id_.find(fresh.front().sql_id);
    if (found == by_id_.end()) {
        // A full history hands the evicted text's index node to the new text: with every
        // statement a new text (literals inline), each run would otherwise free one node and
        // allocate another under the lock.
        auto node = by_id_.size() >= kCapacity ? by_id_.extract(by_recency_.front().sql_id)
                                               : decltype(by_id_)::node_type{};
        if (node) evicted.splice(evicted.end(), by_recency_, by_recency_.begin());
        by_recency_.splice(by_recency_.end(), fresh);
        const auto entry = std::prev(by_recency_.end());
        if (node) {
            node.key() = entry->sql_id;
            node.mapped() = entry;
            found = by_id_.insert(std::move(node)).position;
        } else {
            found = by_id_.emplace(entry->sql_id, entry).first;
        }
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

// FNV-1a over eight bytes at a time (a long row batch is hashed once per run, on the session's
// own time), then the remaining bytes; written as 13 base-32 digits (65 bits: the top one is
// always 0).
std::string statement_sql_id(std::string_view text) {
    constexpr std::string_view kDigits = "0123456789abcdfghjkmnpqrstuvwxyz";
    constexpr std::uint64_t kPrime = 1099511628211ULL;
    std::uint64_t hash = 14695981039346656037ULL;
    std::size_t pos = 0;
    for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, sizeof word);
        hash ^= word;
        hash *= kPrime;
    }
    for (; pos < text.size(); ++pos) {
        hash ^= static_cast<unsigned char>(text[pos]);
        hash *= kPrime;
    }
    std::string id(13, '0');
    for (std::size_t i = id.size(); i-- > 0;) {
        id[i] = kDigits[hash & 31U];
        hash >>= 5;
    }
    return id;
}

}  // namespace kivdb
