// Rows of finished results combined and reordered: the wider of two column types, the typed
// value of a result cell, a row's identity by value, and a trailing ORDER BY / LIMIT /
// OFFSET / FETCH applied to a whole result. Shared by set operations, VALUES and CTEs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "core/value.h"

namespace kivdb {

class Engine;

// The type of a column that holds values of both types: the wider numeric type when both are
// numeric, the type itself when they agree, TEXT otherwise.
ValueType wider_column_type(ValueType a, ValueType b);
// The common type of the columns that meet in one result column (the branches of a UNION, the
// rows of a VALUES), as PostgreSQL resolves it: `types` holds each branch's type (nullopt for an
// unknown literal or NULL), `unknown_cells` the cells of the unknown branches, which must read as
// that type. Text when no branch is typed. The refusal is PostgreSQL's: 42804 "{construct}
// types integer and text cannot be matched", 22P02 "invalid input syntax for type integer:
// \"a\"".
std::variant<ValueType, QueryResult> common_column_type(
    std::string_view construct, std::span<const std::optional<ValueType>> types,
    std::span<const std::string_view> unknown_cells);

// The cells of column `index`, read as `from`, rewritten as `to` shows them where the two are
// written differently (a date as a timestamp gains its midnight).
void widen_cells(std::vector<ResultRow>& rows, std::size_t index, ValueType from, ValueType to);

// The typed value of one result cell (NULL for the NULL cell).
Value result_cell_value(std::string_view cell, ValueType type);

// One row's typed values, one per column (NULL past the end of a short row).
std::vector<Value> result_row_values(const ResultRow& row,
                                     const std::vector<ResultColumn>& columns);

// A key equal for two rows exactly when their values are equal column by column (1 and 1.00
// in a numeric column are one value; NULL equals NULL and nothing else).
std::string result_row_key(const ResultRow& row, const std::vector<ResultColumn>& columns);

// Applies `clause` (ORDER BY, LIMIT, OFFSET and FETCH as after a SELECT; may be empty) to the
// rows of `result`. ORDER BY keys are output column names or ordinals; another key fails with
// "column \"{}\" does not exist"; a LIMIT or OFFSET expression is read as
// query/row_window_values.h reads it. Sets the tag "{tag} {rows}" afterwards.
Status apply_result_clause(Engine& engine, QueryResult& result, std::string_view clause,
                           std::string_view tag);

}  // namespace kivdb
