// The write paths' use of the expression evaluator.
#include "dml/expression_bridge.h"

#include "core/keywords.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/eval_expr.h"
#include "expr/where.h"
#include "expr/value_text.h"

namespace kivdb {

// Evaluates compiled expressions on single rows for the write paths and turns the evaluator's text
// results into truth values or errors. Evaluation failures arrive as specially marked text, so
// each result is tested with is_error_text before it is used. RowFilter::compile does the checking
// and compiling once, and matches then runs per row on the shared, immutable result. A filter
// without a condition holds no compiled part, and that absence means every row passes.
struct RowFilter::Compiled {
    CompiledExpr condition;
    CellSet cells_read;
};

namespace {

// `column = literal` with a number or a quoted string as the literal, and nothing else.
std::optional<RowFilter::Equality> plain_equality(const TableDef& table, std::string_view condition) {
    std::string masked = mask_upper(condition);
    // One of these characters outside the forms handled below means more than a plain equality.
    // "id = 5" yields column id with literal "5", while "id = -5" is turned away by its minus sign
    // and is left to ordinary evaluation.
    if (masked.find_first_of("<>!()|+-*/%") != std::string::npos) return std::nullopt;
    if (find_word(masked, "AND") || find_word(masked, "OR") || find_word(masked, "NOT") ||
        find_word(masked, "IS") || find_word(masked, "IN") || find_word(masked, "LIKE")) {
        return std::nullopt;
    }
    std::size_t eq = masked.find('=');
    if (eq == std::string::npos || masked.find('=', eq + 1) != std::string::npos) return std::nullopt;
    std::optional<std::size_t> column = find_column_index(table, unquote_name(trim(condition.substr(0, eq))));
    std::string_view literal = trim(condition.substr(eq + 1));
    if (!column || literal.empty()) return std::nullopt;
    if (literal.front() == '\'' && literal.back() == '\'' && literal.size() >= 2) {
        return RowFilter::Equality{*column, unquote_literal(literal)};
    }
    if (!parse_float_literal(literal)) return std::nullopt;
    return RowFilter::Equality{*column, std::string(literal)};
}

}  // namespace

bool row_condition_holds(const CompiledExpr& condition, const TableDef& table,
                         std::span<const Value> row) {
    std::string value = condition.eval(row, table);
    if (is_error_text(value)) return false;
    // Unknown counts as holding, as SQL asks of a CHECK. RowFilter::matches differs: there only
    // True passes, so a NULL result leaves the row out.
    return truth_of(value) != Truth::False;
}

Result<std::string> evaluate_on_row(const CompiledExpr& expression, const TableDef& table,
                                    const std::vector<Value>& row, Engine* engine) {
    std::string value = expression.eval(row, table, engine);
    if (is_error_text(value)) return Error{error_message_of(value)};
    return value;
}

Result<RowFilter> RowFilter::compile(const Engine& engine, const TableDef& table,
                                     std::string_view condition) {
    RowFilter filter;
    // Only the address is kept, so the table definition must outlive the filter and must not move
    // while it is in use.
    filter.table_ = &table;
    condition = trim(condition);
    if (condition.empty()) return filter;
    if (auto refusal = non_boolean_condition(condition, table)) return Error{*refusal};
    CompiledExpr compiled = compile_expr(condition, table);
    if (std::string error = compiled.compile_error(); !error.empty()) {
        return Error{error_message_of(error)};
    }
    if (std::string error = compiled.unknown_call_error(engine); !error.empty()) {
        return Error{error_message_of(error)};
    }
    // Taken before `compiled` is moved into the shared object on the next statement.
    CellSet cells = compiled.cells_read();
    filter.compiled_ =
        std::make_shared<const Compiled>(Compiled{std::move(compiled), std::move(cells)});
    // The equality is an extra description of the condition; `matches` evaluates the compiled form
    // either way.
    filter.equality_ = plain_equality(table, condition);
    return filter;
}

CellSet RowFilter::cells_read() const {
    return compiled_ ? compiled_->cells_read : CellSet::none();
}

Result<bool> RowFilter::matches(Engine& engine, std::span<const Value> row) const {
    if (!compiled_) return true;
    const std::string value = compiled_->condition.eval(row, *table_, &engine);
    if (is_error_text(value)) return Error{error_message_of(value)};
    return truth_of(value) == Truth::True;
}

}  // namespace kivdb
