// The expression services the write paths use, over the evaluator of the expression subsystem:
// CHECK conditions, SET expressions and RETURNING items on one row, and WHERE filters.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"
#include "core/value.h"
#include "expr/table_expr_cache.h"

namespace kivdb {

class Engine;

// Whether a compiled CHECK condition holds for a row; a condition that is unknown (NULL)
// holds. Callers compile once per statement (TableExprCache::get, compile_expr) and test per row.
bool row_condition_holds(const CompiledExpr& condition, const TableDef& table,
                         std::span<const Value> row);

// The value text of a compiled expression on a row (kNullCell for SQL NULL), or the
// evaluator's error. With the engine, functions over engine state (sequences) may run.
Result<std::string> evaluate_on_row(const CompiledExpr& expression, const TableDef& table,
                                    const std::vector<Value>& row, Engine* engine = nullptr);

// A WHERE condition compiled once for a table and tested per row. An empty condition matches
// every row.
class RowFilter {
public:
    // A call of a routine the engine does not know fails here, before any row is read.
    static Result<RowFilter> compile(const Engine& engine, const TableDef& table,
                                     std::string_view condition);
    // Whether the row passes; an evaluation error (a failing function) fails the statement.
    Result<bool> matches(Engine& engine, std::span<const Value> row) const;

    // When the condition is exactly `column = literal`, that column and literal text.
    struct Equality {
        std::size_t column = 0;
        std::string literal;
    };
    const std::optional<Equality>& equality() const { return equality_; }
    // The cells of a row that `matches` reads.
    CellSet cells_read() const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
    const TableDef* table_ = nullptr;
    std::optional<Equality> equality_;
};

}  // namespace kivdb
