// expr/ owns: the expression compiler and evaluator, WHERE compilation, SELECT without FROM and
//         the built-in function table.
//       uses: core/, state/ and schema/ records, never statement/.
//       used by: dml/, query/, schema/, plsql/ and the statement road.
//
// Scalar expressions: compiled once from their text against a table, evaluated per row.
//
// Values are texts: SQL NULL is kNullText, booleans "true"/"false" (or "t"/"f" from BOOLEAN
// columns and CAST ... AS BOOLEAN), numbers in decimal, and errors are texts beginning with
// "##ERR##" or "ERROR: " (see value_text.h; `error_message_of` gives the statement message).
// Nothing here fails or throws: every problem becomes an error text.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

class Engine;

namespace expr {
struct Node;
}

// One expression compiled against one table's columns. Cheap to copy (shares the tree).
// Column references are resolved at compile time, so the row given to `eval` must be a row
// of that table (a shorter row reads the missing columns as NULL).
class CompiledExpr {
public:
    CompiledExpr() = default;

    // `engine` lets functions that need engine state (sequences) run; without it they fail.
    std::string eval(std::span<const Value> row, const TableDef& table,
                     Engine* engine = nullptr) const;
    // The value's truth for conditions: true only for "t"/"true"/"1"; NULL and errors are not.
    bool holds(std::span<const Value> row, const TableDef& table) const;
    // When compilation already found that the expression can never evaluate (an unknown
    // column or function), the error text it evaluates to; empty otherwise.
    std::string compile_error() const;
    // The cells of a row an evaluation may read: the columns it names, or every cell when some
    // part reads the row by itself (a function given its arguments' texts, or the whole row).
    CellSet cells_read() const;
    // The error text of the first call of a routine `engine` does not know (a name no
    // built-in takes resolves to a stored routine only when the call runs); empty otherwise.
    std::string unknown_call_error(const Engine& engine) const;
    // The text of that call (`name(args)`); empty when every call is known.
    std::string unknown_call(const Engine& engine) const;

private:
    friend CompiledExpr compile_expr(std::string_view text, const TableDef& table);
    std::shared_ptr<const expr::Node> root_;
};

// Compiles `text` against `table` (pass an empty TableDef for no row). Never fails.
CompiledExpr compile_expr(std::string_view text, const TableDef& table);

// Compiled expressions of one table, keyed by their text: a statement (or the engine) keeps
// one per table it evaluates, so each distinct text is compiled only once. Not thread-safe;
// it lives under the engine lock with its owner.
class ExprCache {
public:
    explicit ExprCache(const TableDef& table) : table_(table) {}

    const CompiledExpr& get(std::string_view text);
    std::string eval(std::string_view text, std::span<const Value> row) {
        return get(text).eval(row, table_);
    }

private:
    const TableDef& table_;
    std::unordered_map<std::string, CompiledExpr> entries_;
};

// One-shot evaluation (compiles, then evaluates). For per-row use, compile once instead.
std::string eval_expr(std::string_view text, std::span<const Value> row, const TableDef& table,
                      Engine* engine = nullptr);
// eval_expr of the argument text, trimmed.
std::string eval_text_arg(std::string_view text, std::span<const Value> row, const TableDef& table);
// Whether a condition text holds for the row (NULL and error values do not hold).
bool eval_comparison(std::string_view text, std::span<const Value> row, const TableDef& table);
bool eval_truth(std::string_view text, std::span<const Value> row, const TableDef& table);

// Whether an INSERT value or select item is an expression to evaluate rather than a plain
// literal (numbers, quoted strings, NULL/TRUE/FALSE/DEFAULT are literals).
bool is_expression_text(std::string_view text);

}  // namespace kivdb
