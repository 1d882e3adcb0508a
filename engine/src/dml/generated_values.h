// Computing stored generated columns: every write of a row sets them from the row's other
// columns, after BEFORE triggers and before the row's checks.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/value.h"

namespace kivdb {

class Engine;

// The value of generated column `column` of `table` for a row holding `row` (one value per
// column; a shorter row reads the missing ones as NULL), converted to the column's type. Fails
// with the expression's error or the conversion's ("value too long for type ...").
Result<Value> generated_value(Engine& engine, std::size_t table, std::size_t column,
                              std::span<const Value> row);

// Sets every generated column of `row`, a row of `table`. A table without generated columns
// costs one look-up.
Status fill_generated(Engine& engine, std::size_t table, std::vector<Value>& row);

}  // namespace kivdb
