// The values one window call gives the kept rows, one per row, each in a 16-byte cell: a number,
// a date-like payload or NULL (ranks, counts, integer sums, averages) held in the cell itself,
// any other value (a text, a NUMERIC past 64 bits) kept aside and named by its cell. A
// million-row window then costs a sixth of the memory it would as Values, which the allocator
// maps afresh for every query, however few of its values carry a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/row_slot.h"
#include "core/value.h"

namespace kivdb {

class WindowColumn {
  public:
    // `rows` cells, each NULL until set.
    explicit WindowColumn(std::size_t rows) : cells_(rows) {}

    // Sets the value at `row` (a value it replaces that was kept aside stays until the column
    // goes; the executor sets each row once).
    void set(std::size_t row, Value v);
    // The same for a cell read in place (a text-bearing one is copied aside).
    void set(std::size_t row, const CellView& v);
    // The value at `row` in place (valid until the column changes).
    CellView view(std::size_t row) const;
    std::size_t size() const { return cells_.size(); }

  private:
    // A Value without text: its integer or its double's bits (never both), its type and scale;
    // or, when `aside`, the index of the Value in `aside_`.
    struct Cell {
        std::uint64_t payload = 0;
        std::uint16_t scale = 0;
        ValueType type = ValueType::Text;
        bool is_null = true;
        bool is_float = false;
        bool aside = false;
    };

    static std::optional<Cell> compact(const CellView& v);
    static CellView view_of(const Cell& c);
    void keep_aside(std::size_t row, Value v);

    std::vector<Cell> cells_;
    std::vector<Value> aside_;  // the values no cell holds itself
};

}  // namespace kivdb
