// Row ordering and row limits: typed sort keys, the NULL placement of PostgreSQL and the
// OFFSET / LIMIT window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/statement_budget.h"
#include "core/value.h"

namespace kivdb {

struct SortKey {
    bool descending = false;
    bool nulls_first = false;  // resolved: PostgreSQL puts NULLs last ascending, first descending
    // The element type of a key that is an array: its arrays order element by element.
    std::optional<ValueType> array_element;
};

// A value read back from an evaluated text: kNullCell is NULL, integers BIGINT, other numbers
// DOUBLE PRECISION, "t"/"f" BOOLEAN, anything else TEXT.
Value value_from_text(std::string_view text);

// Orders two non-NULL values: numbers numerically across integer, NUMERIC and float types,
// equal types by their payload (TIMETZ by its instant, then its offset), anything else by
// display text bytewise.
int compare_typed(const Value& a, const Value& b);

// Full key comparison for one key: NULL placement, direction, arrays by their elements.
int compare_with_key(const Value& a, const Value& b, const SortKey& key);

// A text equal for two value lists exactly when they hold equal values (jsonb and NUMERIC by
// value, others by text) and NULLs at the same places: the hash key of DISTINCT ON.
std::string values_key_text(std::span<const Value> values);

// Stable sort of `order` (indexes into `keys`, one key vector per row).
void sort_rows(std::vector<std::size_t>& order, const std::vector<std::vector<Value>>& keys,
               std::span<const SortKey> spec);
// The same as a statement's work: each comparison is a unit of `budget`, and a statement
// stopped meanwhile ends the sort early with the budget's error (`order` then in no order).
Status sort_rows(std::vector<std::size_t>& order, const std::vector<std::vector<Value>>& keys,
                 std::span<const SortKey> spec, StatementBudget& budget);

// The first `k` rows of the stable order of the rows offered, without sorting them all: a
// bounded heap keeps the best k seen so far (ties go to the row offered first), so ORDER BY
// ... LIMIT costs one pass and memory for k rows.
class TopRows {
  public:
    TopRows(std::size_t k, std::span<const SortKey> spec) : k_(k), spec_(spec) {}
    // Offers the next row (rows must be offered in their input order).
    void offer(std::size_t row, std::vector<Value> keys);
    // The kept rows, best first.
    std::vector<std::size_t> take_sorted();

  private:
    struct Entry {
        std::size_t row;
        std::vector<Value> keys;
    };
    bool before(const Entry& a, const Entry& b) const;

    std::size_t k_;
    std::span<const SortKey> spec_;
    std::vector<Entry> heap_;  // the worst kept row at the front
};

// The [begin, end) window of n rows after OFFSET and LIMIT (no overflow).
struct RowWindow {
    std::size_t begin = 0;
    std::size_t end = 0;
};
RowWindow row_window(std::size_t n, std::uint64_t offset, std::uint64_t limit);

}  // namespace kivdb
