// The rows that reference a key, found by key for one statement's referential checks and
// actions: a statement deleting or rewriting many referenced rows asks for each one's
// referencing rows, and scanning the referencing table per question costs the product of
// the two tables' sizes.
//
// The first few questions about a foreign key scan its referencing table (a statement that
// touches one referenced row hashes nothing); the next hashes the key of every row slot once,
// and later questions hash only what changed since: the slots appended after the last question
// and the rows the statement's journals rewrote (row_rewritten), under their keys now. An
// entry is never taken out: every row found is asked whether it is live and holds the key, so
// a row killed or rewritten since is passed over. A journal put back drops the hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kivdb {

class Engine;

class ReferencingRows {
  public:
    // The live rows of the foreign key's referencing table, in row order, whose key is the
    // one `texts` write (a key without NULLs). `key` is the foreign key's position in the
    // engine's list. Fails only when the statement's budget stops it.
    Result<std::vector<std::size_t>> find(Engine& engine, std::size_t key,
                                          const std::vector<std::string>& texts);
    // The live row at (table, row) holds new values.
    void row_rewritten(std::size_t table, std::size_t row);
    // Rows went back to earlier values: hash again before the next answer.
    void forget();

  private:
    // Questions answered by scanning before the keys are hashed: a few scans cost less than
    // hashing a large table, many cost more.
    static constexpr std::size_t kScansBeforeHashing = 4;

    struct KeyRows {
        std::size_t scans = 0;
        bool hashed_whole = false;
        // What the foreign key was when its rows were hashed: a key redefined since (a
        // trigger's ALTER TABLE) has them hashed again.
        std::size_t table = 0;
        std::vector<std::size_t> columns;
        // (low half of the key hash, row) of every slot when they were hashed, in that order.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> hashed;
        // Slots appended and rows rewritten since, under the low halves of their keys' hashes.
        std::unordered_multimap<std::uint32_t, std::size_t> written;
        std::size_t slots_seen = 0;
        std::size_t rewrites_seen = 0;  // entries of rewritten_ hashed already
    };

    Status hash_table(Engine& engine, std::size_t table, const std::vector<std::size_t>& columns,
                      KeyRows& rows) const;
    // Hashes what changed since the last question.
    void catch_up(const Engine& engine, KeyRows& rows) const;

    std::map<std::size_t, KeyRows> keys_;
    // (table, row) of every rewrite while some key's rows are hashed, in the order written.
    std::vector<std::pair<std::size_t, std::size_t>> rewritten_;
};

}  // namespace kivdb
