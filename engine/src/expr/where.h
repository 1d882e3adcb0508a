// WHERE clauses: compiled once per statement into predicates, matched against stored rows.
//
// A clause is cut at its top-level AND and OR into conditions. A condition of a simple shape
// over one column of the table (comparison, LIKE, "~", IN, IS [NOT] NULL, BETWEEN, with plain
// literal operands) becomes a typed predicate whose literal is parsed once, against the
// column's type. Every other condition (parentheses, NOT, functions, arithmetic, column
// against column, NOT BETWEEN...) becomes an `Expression` predicate evaluated per row by the
// general evaluator, so no written condition is ever dropped. AND binds tighter than OR.
// A condition naming something that does not exist fails compilation with the evaluator's
// message, e.g. "column or expression 'nme' does not exist".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"
#include "core/value.h"
#include "expr/eval_expr.h"

namespace kivdb {

enum class PredicateOp : std::uint8_t {
    Eq,
    NotEq,
    Lt,
    Gt,
    LtEq,
    GtEq,
    Like,
    ILike,
    NotLike,
    NotILike,
    In,
    NotIn,
    IsNull,
    IsNotNull,
    Between,
    Expression,  // any other condition: `condition` evaluated per row
};

struct WherePredicate {
    // Comparison value or pattern, unquoted ('it''s' reads it's); empty for the kinds
    // without one. The condition's source text for Expression.
    std::string literal;
    PredicateOp op = PredicateOp::Eq;
    std::size_t column_index = 0;  // column position (table rows) or value position (joins)
    bool or_connector = false;     // preceded by OR in the clause
    ValueType value_type = ValueType::Text;  // set for join predicates; tables use the column
    std::vector<std::string> items;  // In/NotIn item texts, quotes kept
    std::string low;                 // Between bounds, unquoted
    std::string high;

    // Prepared at compile time so that per-row work is only comparison.
    Value literal_value;              // literal parsed for the column's type
    std::vector<Value> item_values;   // In/NotIn items parsed for the column's type
    Value low_value;
    Value high_value;
    bool has_null_operand = false;    // a NULL literal: comparisons never hold
    CompiledExpr condition;           // Expression: the whole condition
};

// Whether an IN list of `count` values of `type` is kept sorted without its NULLs, and searched
// by halves: a long list of a type whose values compare in one total order.
bool sorted_in_list(ValueType type, std::size_t count);

// The WHERE clause of a whole statement (text after the first "WHERE " up to ORDER BY,
// LIMIT, GROUP BY, HAVING or ";"), compiled against the table. No clause: empty list.
Result<std::vector<WherePredicate>> compile_where(std::string_view statement,
                                                  const TableDef& table);
// The same for a clause text already cut out of its statement.
Result<std::vector<WherePredicate>> compile_where_clause(std::string_view clause,
                                                         const TableDef& table);

// True when some OR-group of the predicates holds entirely; an empty list matches every
// row. A NULL column value satisfies only IS NULL.
bool row_matches_predicates(std::span<const Value> row, const TableDef& table,
                            std::span<const WherePredicate> predicates);
// The cells of a table row that matching `predicates` may read.
CellSet cells_read(std::span<const WherePredicate> predicates);
// For rows built by a join: types come from each predicate's `value_type`; Expression,
// ILike, NotLike, NotILike, NotIn and Between predicates do not hold.
bool joined_row_matches_predicates(std::span<const Value> row,
                                   std::span<const WherePredicate> predicates);

// --- the pieces, for callers that build predicates of their own ---------------------------------

struct WhereCondition {
    std::string_view text;  // trimmed
    bool or_connector = false;
};
// Cuts at " AND " / " OR " outside quotes and parentheses; the AND of a BETWEEN stays.
std::vector<WhereCondition> split_where_conditions(std::string_view clause);
// Column text before the first case-insensitive `keyword`, and the unquoted literal after it.
std::pair<std::string, std::string> split_condition_at(std::string_view condition,
                                                       std::string_view keyword);
// Column text and the item texts of "col IN (a, b)" for `keyword` " IN " or " NOT IN ".
std::pair<std::string, std::vector<std::string>> split_in_condition(std::string_view condition,
                                                                    std::string_view keyword);
struct ComparisonParts {
    std::string column;
    PredicateOp op = PredicateOp::Eq;
    std::string value;  // unquoted, trailing ";" removed
};
std::optional<ComparisonParts> parse_comparison(std::string_view condition);
// The text after the last "." of a column reference.
std::string_view strip_qualifier(std::string_view column);

// The refusal of a condition that is a bare column holding no booleans (WHERE a for an
// integer a; WHERE active for a boolean column is a condition); nullopt otherwise.
std::optional<std::string> non_boolean_condition(std::string_view condition,
                                                 const TableDef& table);

}  // namespace kivdb
