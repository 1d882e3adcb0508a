// The statement history: one entry per distinct statement text, with its runs, time and rows,
// kept for the latest texts run. V$SQL and V$TOP_SQL read it, and the console through them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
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

// Thread-safe. Every statement of every session is counted here, so a session writes its runs
// into a journal of its own, under a lock no other session takes; the history takes the runs of
// every journal, in the order they ran, when a journal fills up and before any reader looks. A
// reader thus sees every run recorded before it, as if each had been counted at once, and a
// statement touches no line of memory other sessions write.
class StatementHistory {
  public:
    static constexpr std::size_t kCapacity = 1000;
    static constexpr std::size_t kStoredTextBytes = 1000;
    static constexpr std::size_t kJournalRuns = 32;
    // Opening a journal takes every journal's runs, letting go of ended sessions' journals,
    // once this many are kept, then again at twice as many as are left (at least this many):
    // short sessions that never fill theirs cannot pile up, and a new session seldom waits on
    // the others' runs.
    static constexpr std::size_t kJournalsBeforeTake = 64;
    using Clock = std::chrono::steady_clock;

    class Journal;
    // A journal for one session's runs; the history takes what is left in it after the session
    // lets it go.
    std::shared_ptr<Journal> open_journal();

    // Counts one run of `text` (as the client sent it, secrets already redacted; it is
    // trimmed here) through the session's journal. The caller holds the trimmed text's
    // statement_text_hash (a long text is hashed once per run) and the times the run started
    // and ended on the steady clock. The text run longest ago leaves once kCapacity texts are
    // kept.
    void record(Journal& journal, std::string_view text, std::uint64_t text_hash,
                Clock::time_point started, Clock::time_point ended, std::uint64_t rows);
    // The kept entries, the one run longest ago first.
    std::vector<StatementStats> entries();
    // Every run counted since start, and their time in microseconds (evicted texts included).
    std::uint64_t total_runs();
    std::uint64_t total_elapsed_us();

  private:
    struct Kept {
        std::uint64_t text_hash = 0;
        StatementStats stats;
    };
    using Entries = std::list<Kept>;
    struct Run;

    // Takes every journal's runs into the entries, the earliest first; mutex_ is held.
    void take_journals();
    void count(const Run& run);
    // The entry of a text not kept yet: a new one while the history has room, else the one run
    // longest ago, handed over to the new text with its list and index nodes.
    Entries::iterator admit(std::string_view kept_text, std::uint64_t text_hash);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Journal>> journals_;
    std::size_t take_at_ = kJournalsBeforeTake;  // journals_ size at which opening takes them
    std::vector<const Run*> taken_;  // take_journals' runs in order, kept for its capacity
    Entries by_recency_;             // run longest ago first
    std::unordered_map<std::uint64_t, Entries::iterator> by_hash_;
    std::uint64_t total_runs_ = 0;
    std::uint64_t total_elapsed_us_ = 0;
};

// A stable 64-bit hash of a statement text: the same text always gets the same hash, also
// across restarts.
std::uint64_t statement_text_hash(std::string_view text);
// The 13-character id (digits and lower-case letters) a text hash is shown as.
std::string sql_id_from_hash(std::uint64_t text_hash);
// The id of a statement text: sql_id_from_hash(statement_text_hash(text)).
std::string statement_sql_id(std::string_view text);

}  // namespace kivdb
