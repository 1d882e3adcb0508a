// Stored generated columns: GENERATED ALWAYS AS (expression) STORED. The column keeps its
// expression as a mark in place of a default, so that it moves with the column, is swapped with
// the database and is logged again at a checkpoint as any default is. Every write computes the
// column from the row's other columns (dml/generated_values.h); nothing may write it directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/table_store.h"

namespace kivdb {

class Engine;

// The default text that marks a generated column: "GENERATED ALWAYS AS (expression) STORED".
std::string generated_mark(std::string_view expression);
// The expression a mark holds; nothing when the text is no mark.
std::optional<std::string_view> generated_mark_expression(std::string_view default_text);

// The expression of a generated column as written; nothing for any other column.
std::optional<std::string> generation_expression(const Engine& engine, std::size_t table,
                                                 std::size_t column);
bool is_generated_column(const Engine& engine, std::size_t table, std::size_t column);
// Whether any column of the table is generated.
bool has_generated_columns(const Engine& engine, std::size_t table);

// The expression as PostgreSQL shows it (information_schema, pg_attrdef, \d): an operation
// parenthesised, a lone name, literal or call as it is.
std::string shown_generation_expression(std::string_view expression);

// Checks a generation expression for column `column` of `table` (whose columns, with the
// generated ones marked, are in place): it may name only columns of the table that are not
// generated and call only functions whose answer depends on their arguments alone; aggregates
// and subqueries are refused, in PostgreSQL's words (core/sqlstate.cpp gives their codes).
Status check_generation_expression(const Engine& engine, std::size_t table, std::size_t column,
                                   std::string_view expression);
}  // namespace kivdb
