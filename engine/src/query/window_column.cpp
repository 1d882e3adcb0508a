// Window values held compactly until one needs a text.
#include "query/window_column.h"

#include <bit>
#include <utility>

namespace kivdb {

std::optional<WindowColumn::Compact> WindowColumn::compact(const Value& v) {
    if (!v.text.empty()) return std::nullopt;
    const auto bits = std::bit_cast<std::uint64_t>(v.float_val);
    if (bits != 0 && v.int_val != 0) return std::nullopt;
    Compact c;
    c.is_float = bits != 0;
    c.payload = c.is_float ? bits : static_cast<std::uint64_t>(v.int_val);
    c.scale = v.scale;
    c.type = v.value_type;
    c.is_null = v.is_null;
    return c;
}

CellView WindowColumn::view_of(const Compact& c) {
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
    if (values_.empty()) {
        if (const auto c = compact(v)) {
            compact_[row] = *c;
            return;
        }
        widen();
    }
    values_[row] = std::move(v);
}

CellView WindowColumn::view(std::size_t row) const {
    return values_.empty() ? view_of(compact_[row]) : CellView::of(values_[row]);
}

void WindowColumn::widen() {
    values_.reserve(compact_.size());
    for (const Compact& c : compact_) values_.push_back(view_of(c).to_value());
    compact_ = {};
}

}  // namespace kivdb
