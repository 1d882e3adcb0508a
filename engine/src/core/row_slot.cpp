// RowSlot accessors: cells read as owned values or in place.
#include "core/row_slot.h"

namespace kivdb {

Value CellView::to_value() const {
    return Value{std::string(text), int_val, float_val, is_null, value_type};
}

Value RowSlot::value(std::size_t column) const {
    return column < values_.size() ? values_[column] : Value::null();
}

CellView RowSlot::view(std::size_t column) const {
    if (column >= values_.size()) return CellView{};
    return CellView::of(values_[column]);
}

std::span<const Value> RowSlot::cells(std::vector<Value>& /*scratch*/) const { return values_; }

void RowSlot::erase_value(std::size_t column) {
    if (column < values_.size())
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(column));
}

}  // namespace kivdb
