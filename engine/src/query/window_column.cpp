// Window values held in compact cells, the few that need more kept aside.
#include "query/window_column.h"

#include <bit>
#include <utility>

namespace kivdb {

// Packs a value into a cell when it has no text and at most one nonzero payload, and otherwise
// stores the whole value in a side list. Both setters try packing first, and reading reverses
// whichever way was taken.
std::optional<WindowColumn::Cell> WindowColumn::compact(const CellView& v) {
    if (!v.text.empty()) return std::nullopt;
    const auto bits = std::bit_cast<std::uint64_t>(v.float_val);
    // Bits are tested, not the number: -0.0 has a nonzero bit pattern and stays a float, while 0.0
    // is stored as integer payload 0 under its own type.
    if (bits != 0 && v.int_val != 0) return std::nullopt;
    Cell c;
    c.is_float = bits != 0;
    c.payload = c.is_float ? bits : static_cast<std::uint64_t>(v.int_val);
    c.scale = v.scale;
    c.type = v.value_type;
    c.is_null = v.is_null;
    return c;
}

CellView WindowColumn::view_of(const Cell& c) {
    CellView view;
    view.value_type = c.type;
    view.is_null = c.is_null;
    view.scale = c.scale;
    if (c.is_float) {
        view.float_val = std::bit_cast<double>(c.payload);
    } else {
        view.int_val = static_cast<std::int64_t>(c.payload);
    }
    return view;
}

void WindowColumn::set(std::size_t row, Value v) {
    if (const auto c = compact(CellView::of(v))) {
        cells_[row] = *c;
        return;
    }
    keep_aside(row, std::move(v));
}

void WindowColumn::set(std::size_t row, const CellView& v) {
    if (const auto c = compact(v)) {
        cells_[row] = *c;
        return;
    }
    keep_aside(row, v.to_value());
}

void WindowColumn::keep_aside(std::size_t row, Value v) {
    Cell& cell = cells_[row];
    cell = Cell{};
    cell.aside = true;
    // Taken before the push, the size is the index the new value will get.
    cell.payload = aside_.size();
    aside_.push_back(std::move(v));
}

CellView WindowColumn::view(std::size_t row) const {
    const Cell& c = cells_[row];
    // `aside` is tested first, because such a cell still has its default `is_null` of true.
    return c.aside ? CellView::of(aside_[c.payload]) : view_of(c);
}

}  // namespace kivdb
