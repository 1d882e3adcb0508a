// The checks every row passes before any write path stores it: NOT NULL, CHECK, PRIMARY KEY and
// UNIQUE, then FOREIGN KEY, in PostgreSQL's order; the first violation is answered in
// PostgreSQL's words (schema/constraint_messages.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"
#include "expr/eval_expr.h"

namespace kivdb {

class Engine;

// The CHECK constraints of one table, looked up and compiled once for a statement that writes
// many rows.
struct TableCheck {
    std::string name;
    std::string definition;
    CompiledExpr condition;
};
using TableChecks = std::vector<TableCheck>;
TableChecks table_checks(Engine& engine, std::size_t table);

// `values` has one value per column of `table`. `replacing` names the live row that these values
// will overwrite (UPDATE, ON CONFLICT DO UPDATE): it never collides with itself.
std::optional<std::string> validate_row(Engine& engine, std::size_t table,
                                        const std::vector<Value>& values,
                                        std::optional<std::size_t> replacing);
// The same with the table's CHECK constraints already at hand.
std::optional<std::string> validate_row(Engine& engine, std::size_t table,
                                        const std::vector<Value>& values,
                                        std::optional<std::size_t> replacing,
                                        const TableChecks& checks);

// The default text of a column: its column_defaults entry, else its integer default when not 0.
std::optional<std::string> column_default_text(const Engine& engine, std::size_t table,
                                               std::size_t column);

}  // namespace kivdb
