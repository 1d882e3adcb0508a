// Sort keys read as 64-bit words: rows ordered by plain columns of the types that order by
// their integer payload are sorted on machine words rather than on values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/row_slot.h"
#include "core/statement_budget.h"
#include "query/ordering.h"
#include "query/relation.h"

namespace kivdb {

// The most keys an order read as words may have.
inline constexpr std::size_t kMaxWordKeys = 4;

// The word a cell orders by under `key`, as compare_with_key orders the values: for the
// integer types, BOOLEAN, DATE, TIMESTAMP, TIMESTAMPTZ and INTERVAL (all compared by their
// int_val), and NUMERIC coefficients of 64 bits that share one scale, the payload with its sign
// bit flipped, inverted when descending; NULL as the lowest or highest word by its placement.
// Tracks, per key column, whether its cells may be read so.
class WordKeyColumn {
  public:
    explicit WordKeyColumn(SortKey key) : key_(key) {}
    // The cell's word; nullopt when the cell does not order by its payload alone or not as the
    // column's earlier cells do (another type class), or when a NULL's word is also a value's.
    std::optional<std::uint64_t> word(const CellView& cell);

  private:
    enum class Payload : std::uint8_t { Unknown, Integer, SameType, Decimal };

    SortKey key_;
    Payload payload_ = Payload::Unknown;
    ValueType type_ = ValueType::Text;
    std::uint16_t scale_ = 0;  // of every Decimal cell
    bool saw_null_ = false;
    bool saw_null_word_ = false;  // a value whose word is the NULL word
};

// Indexes into `positions` in the stable order of the keys at `columns` (at most kMaxWordKeys)
// of rows[positions[i]], or the first `limit` of that order; nullopt when a key column's cells
// cannot be read as words (the caller then orders the values). Each row is a unit of the
// statement's work, and a full order charges its words while it sorts them.
Result<std::optional<std::vector<std::size_t>>> word_key_order(
    StatementBudget& budget, const std::vector<RowRef>& rows,
    const std::vector<std::size_t>& positions, std::span<const std::size_t> columns,
    std::span<const SortKey> spec, std::optional<std::size_t> limit);

// Orders `rows` (indexes into `words`) by their words, rows of equal words keeping their order:
// a radix sort, byte by byte from the lowest, over only the bytes in which the words differ
// (two for a column of small integers), so a large partition sorts in a few linear passes.
void radix_sort_by_word(std::span<std::uint32_t> rows, std::span<const std::uint64_t> words);

}  // namespace kivdb
