// Row conditions (CHECK constraints) and the arithmetic of join select items.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/table_store.h"
#include "core/value.h"
#include "expr/eval_expr.h"

namespace kivdb {

// A CHECK condition compiled once against its table. As in SQL, the row passes unless the
// condition is false: a NULL (unknown) outcome passes. AND binds tighter than OR.
class CompiledRowCondition {
public:
    CompiledRowCondition() = default;
    explicit CompiledRowCondition(CompiledExpr condition) : condition_(std::move(condition)) {}

    bool holds(std::span<const Value> row, const TableDef& table) const;
    // Non-empty when the condition names a column or function that does not exist: the
    // evaluator's error text (use error_message_of for the message).
    std::string compile_error() const { return condition_.compile_error(); }

private:
    CompiledExpr condition_;
};

CompiledRowCondition compile_row_condition(std::string_view condition, const TableDef& table);
// One-shot form; compile once instead when testing many rows.
bool eval_row_condition(std::string_view condition, std::span<const Value> row,
                        const TableDef& table);

// Where a join select item finds its columns: one entry per value of the joined row.
struct RowArithColumn {
    std::string_view qualifier;    // alias or table name of the FROM item
    std::string_view column_name;
    std::size_t position = 0;      // index of the value in the joined row
};

// A join select item over a joined row: "||" concatenation and exact 64-bit integer
// "+", "-", "*", "/" over qualified or plain column names and literals. Anything it cannot
// compute, a division by zero included, is kNullText; an overflow is the error text
// "##ERR##bigint out of range".
std::string eval_row_arith(std::string_view expression, std::span<const Value> row,
                           std::span<const RowArithColumn> columns);

}  // namespace kivdb
