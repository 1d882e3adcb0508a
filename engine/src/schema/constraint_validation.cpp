// Checks of constraints over existing rows.
#include "schema/constraint_validation.h"

#include <unordered_set>

#include "dml/expression_bridge.h"
#include "schema/constraint_messages.h"
#include "schema/key_index.h"

namespace kivdb {

// Live rows are scanned in slot order and their rendered keys collected in a set. The first key
// met twice ends the scan: for keys 5, 7, 5 the third row is the one reported.
std::optional<std::string> validate_unique_on_rows(const TableStore& store, std::size_t table,
                                                   const std::vector<std::size_t>& columns,
                                                   std::string_view index,
                                                   const CompiledExpr* among) {
    std::unordered_set<std::string> seen;
    for (const RowSlot& row : store.rows[table]) {
        if (!row.live) continue;
        // The predicate is tested before the key is taken, so a row outside a partial index
        // neither collides nor leaves a key for a later row to hit.
        if (among != nullptr && !among->holds(row.copy_values(), store.tables[table])) continue;
        std::optional<std::string> key = render_key(row.copy_values(), columns);
        if (!key || seen.insert(*key).second) continue;
        return duplicate_rows(index, store.tables[table], columns, row.copy_values());
    }
    return std::nullopt;
}

std::optional<std::string> validate_check_on_rows(const TableStore& store, std::size_t table,
                                                  std::string_view expression,
                                                  std::string_view name) {
    const RowList& rows = store.rows[table];
    // Compiled once before the loop, since the same condition is put to each live row.
    const CompiledExpr condition = compile_expr(expression, store.tables[table]);
    std::vector<Value> scratch;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].live &&
            !row_condition_holds(condition, store.tables[table], rows[r].cells(scratch))) {
            return check_violated_by_rows(store.tables[table], name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> validate_not_null_on_rows(const TableStore& store, std::size_t table,
                                                     const std::vector<std::size_t>& columns) {
    // Columns form the outer loop, so their order decides the answer: with {2, 0}, a NULL in
    // column 2 of the last row is reported before one in column 0 of the first.
    for (std::size_t c : columns) {
        for (const RowSlot& row : store.rows[table]) {
            if (row.live && row.view(c).is_null) {
                return column_contains_nulls(store.tables[table], c);
            }
        }
    }
    return std::nullopt;
}

}  // namespace kivdb
