// Exact arithmetic without text: a chain of + - * over NUMERIC and integer columns and number
// literals (price * qty, amount - 1.5) computed on the operands' coefficients in 128 bits, for
// the readers that take many rows' values (aggregates). What it gives is the number the text
// evaluation (CompiledExpr::eval) gives for the same row, at the same scale.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

namespace expr {
struct Node;
}

class ExactArith {
  public:
    // Nothing unless the text is an arithmetic chain; a chain compiled here may still be left
    // to the text evaluation row by row (eval answers nothing).
    static std::optional<ExactArith> compile(std::string_view text, const TableDef& table);

    // The row's value, NULL when an operand is NULL; nothing when an operand is not read so (a
    // float, a call, a coefficient past 64 bits) or 128 bits are not enough.
    std::optional<Value> eval(std::span<const Value> row, const TableDef& table) const;

  private:
    std::shared_ptr<const expr::Node> root_;
};

}  // namespace kivdb
