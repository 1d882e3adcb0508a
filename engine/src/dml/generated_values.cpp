// Generated columns computed on a row.
#include "dml/generated_values.h"

#include <optional>
#include <string>

#include "dml/value_input.h"
#include "expr/value_text.h"
#include "schema/generated_columns.h"
#include "state/engine.h"

namespace kivdb {

// Computes generated columns by evaluating their stored expressions on a row and converting the
// text to the column's type. fill_generated calls generated_value for each generated column and
// writes the result back into the row, so it must run after the last change to the columns those
// expressions read.
Result<Value> generated_value(Engine& engine, std::size_t table, std::size_t column,
                              std::span<const Value> row) {
    const std::optional<std::string> expression = generation_expression(engine, table, column);
    if (!expression) return Value::null();
    const TableDef& def = engine.store().tables[table];
    const std::string text = engine.expr_cache.get(def, *expression).eval(row, def, &engine);
    if (is_error_text(text)) return Error{error_message_of(text)};
    return computed_cell_for_column(def.columns[column], text);
}

Status fill_generated(Engine& engine, std::size_t table, std::vector<Value>& row) {
    if (!has_generated_columns(engine, table)) return ok_status();
    const std::size_t width = engine.store().tables[table].columns.size();
    // A short row is padded with NULLs first, so that each column position below can be assigned.
    if (row.size() < width) row.resize(width, Value::null());
    // Every generated column reads only columns that are not generated, so one pass suffices.
    for (std::size_t c = 0; c < width; ++c) {
        if (!is_generated_column(engine, table, c)) continue;
        Result<Value> value = generated_value(engine, table, c, row);
        // Columns filled before a failure keep their new values, so a caller must drop the row on
        // error.
        if (!value) return Error{value.error()};
        row[c] = std::move(*value);
    }
    return ok_status();
}

}  // namespace kivdb
