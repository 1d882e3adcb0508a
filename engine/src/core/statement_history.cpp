// The statement history, bounded by the number of texts and by each text's length.
#include "core/statement_history.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <utility>

#include "core/brief_lock.h"
#include "core/session_registry.h"
#include "core/text_util.h"

namespace kivdb {

// One run as a journal holds it until the history takes it.
struct StatementHistory::Run {
    std::int64_t ran_at_ns = 0;  // steady clock: the order of runs across journals
    std::uint64_t text_hash = 0;
    std::string text;  // trimmed, at most kStoredTextBytes
    std::uint64_t elapsed_us = 0;
    std::uint64_t rows = 0;
    std::uint64_t unix_seconds = 0;

    void set(std::string_view from_text, std::uint64_t hash, Clock::time_point started,
             Clock::time_point ended, std::uint64_t row_count) {
        ran_at_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(ended.time_since_epoch()).count();
        text_hash = hash;
        text.assign(truncate_utf8(trim(from_text), kStoredTextBytes));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(ended - started).count();
        elapsed_us = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
        rows = row_count;
        unix_seconds = unix_seconds_now();
    }
};

// Two run buffers that trade places: the session fills one while the history counts the other,
// and each keeps its texts' memory for the next runs, so a run allocates nothing.
class StatementHistory::Journal {
  public:
    // Whether the journal is full after this run.
    bool add(std::string_view text, std::uint64_t text_hash, Clock::time_point started,
             Clock::time_point ended, std::uint64_t rows) {
        std::lock_guard lock(mutex_);
        if (filled_ == filling_.size()) filling_.emplace_back();
        filling_[filled_++].set(text, text_hash, started, ended, rows);
        return filled_ >= kJournalRuns;
    }
    // Hands the runs so far to the history, which reads them until its next take.
    std::span<const Run> take() {
        std::lock_guard lock(mutex_);
        std::swap(filling_, taken_);
        const std::size_t count = std::exchange(filled_, 0);
        return {taken_.data(), count};
    }

  private:
    std::mutex mutex_;
    std::vector<Run> filling_;
    std::size_t filled_ = 0;
    std::vector<Run> taken_;  // read by the history only, under its own lock
};

std::shared_ptr<StatementHistory::Journal> StatementHistory::open_journal() {
    auto journal = std::make_shared<Journal>();
    std::lock_guard lock(mutex_);
    if (journals_.size() >= take_at_) {
        take_journals();
        take_at_ = std::max(kJournalsBeforeTake, 2 * journals_.size());
    }
    journals_.push_back(journal);
    return journal;
}

void StatementHistory::record(Journal& journal, std::string_view text, std::uint64_t text_hash,
                              Clock::time_point started, Clock::time_point ended,
                              std::uint64_t rows) {
    if (!journal.add(text, text_hash, started, ended, rows)) return;
    const auto lock = lock_briefly_held(mutex_);
    take_journals();
}

void StatementHistory::take_journals() {
    // A journal only the history still holds belongs to a session that has ended: no run can
    // join it any more, so it goes once its last runs are counted.
    const auto ended = std::partition(journals_.begin(), journals_.end(),
                                      [](const auto& journal) { return journal.use_count() > 1; });
    taken_.clear();
    for (const std::shared_ptr<Journal>& journal : journals_) {
        for (const Run& run : journal->take()) taken_.push_back(&run);
    }
    std::stable_sort(taken_.begin(), taken_.end(),
                     [](const Run* a, const Run* b) { return a->ran_at_ns < b->ran_at_ns; });
    for (const Run* run : taken_) count(*run);
    journals_.erase(ended, journals_.end());
}

// Once the history is full, counting a run allocates and frees nothing: an index lookup, a
// list splice and the counts, or the longest-ago entry handed to a new text.
void StatementHistory::count(const Run& run) {
    ++total_runs_;
    total_elapsed_us_ += run.elapsed_us;
    Entries::iterator entry;
    if (const auto found = by_hash_.find(run.text_hash); found != by_hash_.end()) {
        entry = found->second;
        by_recency_.splice(by_recency_.end(), by_recency_, entry);
    } else {
        entry = admit(run.text, run.text_hash);
    }
    StatementStats& stats = entry->stats;
    ++stats.executions;
    stats.elapsed_us += run.elapsed_us;
    stats.max_elapsed_us = std::max(stats.max_elapsed_us, run.elapsed_us);
    stats.rows += run.rows;
    stats.last_run = run.unix_seconds;
}

StatementHistory::Entries::iterator StatementHistory::admit(std::string_view kept_text,
                                                            std::uint64_t text_hash) {
    if (by_hash_.size() < kCapacity) {
        by_recency_.push_back({text_hash, {sql_id_from_hash(text_hash), std::string(kept_text)}});
        const auto entry = std::prev(by_recency_.end());
        by_hash_.emplace(text_hash, entry);
        return entry;
    }
    const auto entry = by_recency_.begin();
    auto node = by_hash_.extract(entry->text_hash);
    by_recency_.splice(by_recency_.end(), by_recency_, entry);
    entry->text_hash = text_hash;
    StatementStats& stats = entry->stats;
    stats.sql_id = sql_id_from_hash(text_hash);
    stats.text.assign(kept_text);  // into the string the evicted text leaves, of its capacity
    stats.executions = stats.elapsed_us = stats.max_elapsed_us = stats.rows = 0;
    node.key() = text_hash;
    by_hash_.insert(std::move(node));
    return entry;
}

std::vector<StatementStats> StatementHistory::entries() {
    std::vector<StatementStats> kept;
    std::lock_guard lock(mutex_);
    take_journals();
    kept.reserve(by_recency_.size());
    for (const Kept& entry : by_recency_) kept.push_back(entry.stats);
    return kept;
}

std::uint64_t StatementHistory::total_runs() {
    std::lock_guard lock(mutex_);
    take_journals();
    return total_runs_;
}

std::uint64_t StatementHistory::total_elapsed_us() {
    std::lock_guard lock(mutex_);
    take_journals();
    return total_elapsed_us_;
}

// FNV-1a over eight bytes at a time (a long row batch is hashed once per run, on the session's
// own time), then the remaining bytes.
std::uint64_t statement_text_hash(std::string_view text) {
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
    return hash;
}

// 13 base-32 digits: 65 bits, the top one always 0.
std::string sql_id_from_hash(std::uint64_t text_hash) {
    constexpr std::string_view kDigits = "0123456789abcdfghjkmnpqrstuvwxyz";
    std::string id(13, '0');
    for (std::size_t i = id.size(); i-- > 0;) {
        id[i] = kDigits[text_hash & 31U];
        text_hash >>= 5;
    }
    return id;
}

std::string statement_sql_id(std::string_view text) {
    return sql_id_from_hash(statement_text_hash(text));
}

}  // namespace kivdb
