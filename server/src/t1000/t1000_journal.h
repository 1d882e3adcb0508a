// A T1000 transaction's journal: each write as it ran on the kernel and what it answered there,
// so that its replay on the master at COMMIT can be held to the same answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "state/engine.h"

namespace qorkiv {

// An order-free fingerprint of a set of rows: two sets with the same members (counted with
// their repeats) give equal digests, whatever order they came in.
class RowSetDigest {
  public:
    void add(std::string_view member);
    bool operator==(const RowSetDigest&) const = default;

  private:
    std::uint64_t count_ = 0;
    std::uint64_t murmur_sum_ = 0;
    std::uint64_t fnv_sum_ = 0;
};

// What a write answered and did: its tag, the rows it returned and the rows it changed (their
// table, values before and after).
struct WriteAnswer {
    std::string tag;
    std::uint64_t affected = 0;
    RowSetDigest returned;
    RowSetDigest changed;
    bool operator==(const WriteAnswer&) const = default;
};

struct JournalEntry {
    std::string text;
    // The instant its clock calls and defaults read, read again by every replay of it.
    std::int64_t clock_micros = 0;
    WriteAnswer answer;
};

// Every table's rows as they stood before a write, to find what it changed. The lists share
// their chunks with the engine's, so taking them costs a pointer per 64 rows, and a write makes
// every chunk it changes its own: only the chunks no longer shared are read row by row.
class RowsBefore {
  public:
    explicit RowsBefore(const kivdb::Engine& engine);
    // The answer of `result`, the write that has run on `engine` since.
    WriteAnswer answer_after(const kivdb::Engine& engine, const kivdb::QueryResult& result) const;

  private:
    std::vector<kivdb::RowList> rows_;
};

// The same without the changed rows, for a replay whose engine is out of reach (a statement run
// by the session's master road): what the client could see of it.
WriteAnswer visible_answer_of(const kivdb::QueryResult& result);

// Whether a replay answered what the journalled statement answered, as far as `replayed` knows.
bool same_visible_answer(const WriteAnswer& journalled, const WriteAnswer& replayed);

// PostgreSQL's refusal of a snapshot transaction that meets a concurrent change.
kivdb::QueryResult serialization_failure();

}  // namespace qorkiv
