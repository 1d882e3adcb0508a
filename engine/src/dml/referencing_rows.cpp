// Referencing rows found by key.
#include "dml/referencing_rows.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "schema/key_hash.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The low half of the hash of the key a stored row holds at `columns`; nothing when a cell is
// NULL (a NULL references nothing). Rows are asked whether they hold the key anyway, so half
// the hash sifts as well and halves the memory.
std::optional<std::uint32_t> row_key_hash(const RowSlot& row,
                                          const std::vector<std::size_t>& columns) {
    // Columns are folded one after another, so the order of `columns` is part of the hash: the key
    // (1, 2) is not looked up under the hash of (2, 1).
    std::uint64_t hash = kKeyHashSeed;
    for (std::size_t c : columns) {
        const CellView cell = row.view(c);
        if (cell.is_null) return std::nullopt;
        hash = combine_key_hash(hash, key_value_hash(cell));
    }
    return static_cast<std::uint32_t>(hash);
}

// The asking side of row_key_hash. Seed, combining step, column order and the cut to 32 bits must
// stay the same in both, because find only looks at rows stored under exactly this hash; a change
// to one alone would make it miss rows that hold the key.
std::uint32_t texts_key_hash(const std::vector<std::string>& texts) {
    std::uint64_t hash = kKeyHashSeed;
    for (const std::string& text : texts) hash = combine_key_hash(hash, key_text_hash(text));
    return static_cast<std::uint32_t>(hash);
}

// The rows among `candidates` that are live and hold the key, in row order, once each.
std::vector<std::size_t> holding(const RowList& list, std::vector<std::size_t> candidates,
                                 const std::vector<std::size_t>& columns,
                                 const std::vector<std::string>& texts) {
    // One row can be a candidate several times: row 7, hashed with the whole table and then
    // rewritten twice with its key unchanged, comes in three times. Sorting puts the repeats side
    // by side for std::unique and gives the row order find promises.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    // The bound is tested first because the other two tests read the slot. Comparing the texts
    // also drops rows that merely share the 32-bit hash.
    std::erase_if(candidates, [&](std::size_t r) {
        return r >= list.size() || !list[r].live || !row_has_key_texts(list[r], columns, texts);
    });
    return candidates;
}

Result<std::vector<std::size_t>> scan(Engine& engine, const RowList& list,
                                      const std::vector<std::size_t>& columns,
                                      const std::vector<std::string>& texts) {
    std::vector<std::size_t> rows;
    StatementBudget& budget = engine.statement().budget;
    for (std::size_t r = 0; r < list.size(); ++r) {
        if (Status within = budget.tick(); !within) return Error{within.error()};
        if (list[r].live && row_has_key_texts(list[r], columns, texts)) rows.push_back(r);
    }
    return rows;
}

}  // namespace

// Only a table that is hashed now needs its rewrites noted: hash_table reads rows as they stand,
// so anything written before it runs is already covered.
void ReferencingRows::row_rewritten(std::size_t table, std::size_t row) {
    const bool hashed = std::any_of(keys_.begin(), keys_.end(), [&](const auto& entry) {
        return entry.second.hashed_whole && entry.second.table == table;
    });
    if (hashed) rewritten_.emplace_back(table, row);
}

// The scan counts stay, so a key that has used up its scans is hashed again at the next question
// instead of being scanned four more times. The stale `rewrites_seen` positions do no harm, since
// hash_table sets them anew before catch_up reads them.
void ReferencingRows::forget() {
    for (auto& [key, rows] : keys_) rows.hashed_whole = false;
    rewritten_.clear();
}

Status ReferencingRows::hash_table(Engine& engine, std::size_t table,
                                   const std::vector<std::size_t>& columns, KeyRows& rows) const {
    const RowList& list = std::as_const(engine.store().rows[table]);
    rows.table = table;
    rows.columns = columns;
    rows.written.clear();
    rows.hashed.clear();
    rows.hashed.reserve(list.size());
    StatementBudget& budget = engine.statement().budget;
    // Dead slots too: a row the statement revives comes back with the key it had.
    for (std::size_t r = 0; r < list.size(); ++r) {
        if (Status within = budget.tick(); !within) return within;
        if (std::optional<std::uint32_t> hash = row_key_hash(list[r], columns)) {
            rows.hashed.emplace_back(*hash, static_cast<std::uint32_t>(r));
        }
    }
    // Ordered by hash and then by row, which is what the binary search in find relies on.
    std::sort(rows.hashed.begin(), rows.hashed.end());
    // Marks where catch_up goes on. Hashed at 1000 slots with three appended later, it hashes
    // slots 1000 to 1002 and moves the mark to 1003.
    rows.slots_seen = list.size();
    rows.rewrites_seen = rewritten_.size();
    rows.hashed_whole = true;
    return ok_status();
}

void ReferencingRows::catch_up(const Engine& engine, KeyRows& rows) const {
    const RowList& list = std::as_const(engine.store().rows[rows.table]);
    const auto add = [&](std::size_t r) {
        if (r >= list.size()) return;
        if (std::optional<std::uint32_t> hash = row_key_hash(list[r], rows.columns)) {
            rows.written.emplace(*hash, r);
        }
    };
    for (std::size_t r = rows.slots_seen; r < list.size(); ++r) add(r);
    rows.slots_seen = std::max(rows.slots_seen, list.size());
    // All keys share the one list of rewrites and each keeps its own position in it, so entries
    // for other tables are passed over here but still counted as seen.
    for (std::size_t i = rows.rewrites_seen; i < rewritten_.size(); ++i) {
        if (rewritten_[i].first == rows.table) add(rewritten_[i].second);
    }
    rows.rewrites_seen = rewritten_.size();
}

Result<std::vector<std::size_t>> ReferencingRows::find(Engine& engine, std::size_t key,
                                                       const std::vector<std::string>& texts) {
    const ForeignKeyDef& fk = engine.foreign_keys[key];
    const RowList& list = std::as_const(engine.store().rows[fk.child_table]);
    KeyRows& rows = keys_[key];
    // The position `key` alone does not prove the hashes fit: the table and columns they were made
    // from must still be those of the definition standing there now.
    const bool current =
        rows.hashed_whole && rows.table == fk.child_table && rows.columns == fk.child_columns;
    if (current) {
        catch_up(engine, rows);
    } else if (rows.scans < kScansBeforeHashing ||
               list.size() > std::numeric_limits<std::uint32_t>::max()) {
        // Row positions are kept in 32 bits; a larger table is scanned.
        ++rows.scans;
        // With kScansBeforeHashing at 4, questions one to four about a key end here and the fifth
        // goes on to hash_table.
        return scan(engine, list, fk.child_columns, texts);
    } else if (Status hashed = hash_table(engine, fk.child_table, fk.child_columns, rows);
               !hashed) {
        return Error{hashed.error()};
    }
    const std::uint32_t hash = texts_key_hash(texts);
    std::vector<std::size_t> candidates;
    // Row 0 is the smallest partner a hash can have, so the search lands on the first entry of its
    // run. With (5,2), (9,1), (9,4), (12,0) and hash 9 it starts at (9,1) and the loop stops at
    // (12,0), giving rows 1 and 4.
    const auto first = std::lower_bound(rows.hashed.begin(), rows.hashed.end(),
                                        std::make_pair(hash, std::uint32_t{0}));
    for (auto it = first; it != rows.hashed.end() && it->first == hash; ++it) {
        candidates.push_back(it->second);
    }
    const auto [from, to] = rows.written.equal_range(hash);
    for (auto it = from; it != to; ++it) candidates.push_back(it->second);
    return holding(list, std::move(candidates), fk.child_columns, texts);
}

}  // namespace kivdb
