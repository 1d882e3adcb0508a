// RowSlot: one stored row of a table, read and written only through its accessors.
//
// Readers get a cell either as a Value (an owned copy) or as a CellView (no copy, valid until
// the row is next written), and whole-row readers borrow the row's values. Writers replace
// cells or the whole row. Keeping every user behind these accessors leaves the in-memory
// layout of a row free to change without touching the statements that read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"

namespace kivdb {

// A stored cell seen in place: the Value fields without owning the text. Valid until the row
// it came from is written.
struct CellView {
    ValueType value_type = ValueType::Text;
    bool is_null = true;
    std::int64_t int_val = 0;
    double float_val = 0.0;
    std::string_view text;

    // The view of a Value held elsewhere (valid while it is).
    static CellView of(const Value& v) {
        return CellView{v.value_type, v.is_null, v.int_val, v.float_val, v.text};
    }
    // An owned Value with the same fields.
    Value to_value() const;
};

class RowSlot {
  public:
    RowSlot() = default;
    RowSlot(std::vector<Value> values, bool is_live) : live(is_live), values_(std::move(values)) {}

    // False once the row is deleted; a dead row keeps its position until compaction.
    bool live = true;

    // Number of cells (one per column the table had when the row was last written).
    std::size_t width() const { return values_.size(); }
    // The cell at `column` as an owned Value; NULL past the row's width.
    Value value(std::size_t column) const;
    // The cell at `column` in place; a NULL view past the row's width.
    CellView view(std::size_t column) const;
    // The cells side by side, for readers that need them so (the expression evaluator): in
    // place when the layout holds them so, else decoded into `scratch`. Valid until the row is
    // next written or `scratch` changes.
    std::span<const Value> cells(std::vector<Value>& scratch) const;
    // An owned copy of the whole row.
    std::vector<Value> copy_values() const { return values_; }

    // Replaces the cell at `column` (which must be below width()).
    void set_value(std::size_t column, Value value) { values_[column] = std::move(value); }
    // Replaces the whole row.
    void assign(std::vector<Value> values) { values_ = std::move(values); }
    // Takes the row's values out, leaving it empty (for undo images and rewrites).
    std::vector<Value> take_values() { return std::exchange(values_, {}); }
    // Adds a cell at the end (a column added) or removes one (a column dropped).
    void append_value(Value value) { values_.push_back(std::move(value)); }
    void erase_value(std::size_t column);

  private:
    std::vector<Value> values_;
};

}  // namespace kivdb
