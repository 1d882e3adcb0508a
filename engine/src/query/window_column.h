// The values one window call gives the kept rows, one per row, held as compactly as they allow:
// a 16-byte cell while every value is a number, a date-like payload or NULL (ranks, counts,
// integer sums, averages), full Values once some value carries a text. A million-row window
// then costs a sixth of the memory it would as Values, which the allocator maps afresh for
// every query.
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
    explicit WindowColumn(std::size_t rows) : compact_(rows) {}

    void set(std::size_t row, Value v);
    // The value at `row` in place (valid until the column changes).
    CellView view(std::size_t row) const;
    std::size_t size() const { return values_.empty() ? compact_.size() : values_.size(); }

  private:
    // A Value without text: its integer or its double's bits (never both), its type and scale.
    struct Compact {
        std::uint64_t payload = 0;
        std::uint16_t scale = 0;
        ValueType type = ValueType::Text;
        bool is_null = true;
        bool is_float = false;
    };

    static std::optional<Compact> compact(const Value& v);
    static CellView view_of(const Compact& c);
    // Turns every cell into a Value, for a value that does not fit a compact cell.
    void widen();

    std::vector<Compact> compact_;  // until widened
    std::vector<Value> values_;     // once widened
};

}  // namespace kivdb
