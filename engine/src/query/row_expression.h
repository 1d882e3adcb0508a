// Expressions and conditions of a SELECT compiled once against a relation and evaluated per
// row. Uncorrelated subqueries are run once at compile time; an expression with correlated
// subqueries is bound to each row and compiled once per distinct bound text. AND / OR lists a
// constant decides are cut short and EXISTS subqueries become probes before anything runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "expr/eval_expr.h"
#include "expr/where.h"
#include "query/relation.h"
#include "query/subqueries.h"

namespace kivdb {

class Engine;

// Whether a correlated subquery's answer for one set of outer values serves every row with the
// same values. It does while nothing is written between rows (a query); a statement that writes
// row by row runs it for each row. A subquery calling something volatile always runs again.
enum class SubqueryReuse : std::uint8_t { SameValues, EveryRow };

class RowExpression {
  public:
    // Fails when the expression names something that does not exist or a subquery fails.
    static Result<RowExpression> compile(Engine& engine, std::string_view text, const Relation& rel,
                                         SubqueryReuse reuse = SubqueryReuse::SameValues);

    // A plain reference to the relation's column at `column`, whatever its name: a star's
    // columns by place, where one name may stand for several (unnest(a, b)).
    static RowExpression of_column(const Relation& rel, std::size_t column);

    // The value as text (kNullCell for NULL); an evaluation error is returned as an error.
    Result<std::string> eval(Engine& engine, RowRef row);
    // The value, typed: a plain column's own value, a jsonb or timetz expression's text as that
    // type (which orders and compares as its values do), else the text read back.
    Result<Value> eval_value(Engine& engine, RowRef row);
    // The element type of an array-valued expression (a cast to T[], an array column, ARRAY[...]
    // or a || with one of them); nullopt for any other.
    std::optional<ValueType> array_element() const;
    // Whether the value is a jsonb: a column's by the cell `row` holds.
    bool yields_jsonb(RowRef row) const {
        return column_ ? row.value(*column_).value_type == ValueType::Jsonb
                       : kept_type_ == ValueType::Jsonb;
    }
    // JSONB or TIMETZ where the expression yields one (a plain column aside).
    std::optional<ValueType> kept_type() const { return kept_type_; }
    // A plain column reference: its relation column.
    std::optional<std::size_t> column() const { return column_; }
    // The cells of a row the expression reads.
    CellSet cells_read() const;

  private:
    const Relation* rel_ = nullptr;
    std::string text_;
    std::optional<std::size_t> column_;
    bool correlated_ = false;
    // JSONB or TIMETZ: a type kept with the expression's text (its values do not order as texts).
    std::optional<ValueType> kept_type_;
    CompiledExpr compiled_;
    CellSet cells_read_;  // what compiled_ reads of a row
    std::unordered_map<std::string, CompiledExpr> bound_;
    // Correlated: answers of the subqueries as bound to rows before, for rows that bind them
    // alike (and for the ones no outer value reaches); unused when they may not be reused.
    std::optional<OuterBinding> binding_;  // correlated: where a row's values go
    SubqueryAnswers answers_;
    bool reuse_answers_ = false;
    RowValues scratch_;  // a stored row's cells decoded for the evaluator
};

// Whether `text` is a plain column reference of the relation; its position.
std::optional<std::size_t> plain_column(std::string_view text, const Relation& rel);

// A row's value at a column, NULL past the end of a short row.
inline Value cell_at(RowRef row, std::size_t k) { return row.value(k); }

// For callers with their own row loop (UPDATE / DELETE, joins): the compiled condition.
class RowCondition {
  public:
    static Result<RowCondition> compile(Engine& engine, std::string_view condition,
                                        const Relation& rel,
                                        SubqueryReuse reuse = SubqueryReuse::SameValues);
    Result<bool> holds(Engine& engine, RowRef row);
    bool always() const { return always_; }
    // Whether it is FALSE or NULL whatever the row (query/constant_logic.h): decided once, so
    // that no row is read for it (PostgreSQL's one-time filter).
    bool never() const { return never_; }
    // The compiled WHERE predicates, when the condition is answered by them.
    const std::vector<WherePredicate>* predicates() const {
        return expression_ ? nullptr : &predicates_;
    }

  private:
    Status compile_predicates(Engine& engine, std::string_view condition, const Relation& rel);
    Result<bool> predicates_hold(Engine& engine, RowRef row);

    const Relation* rel_ = nullptr;
    // The condition, or beside a correlated part its terms that hold no correlated subquery.
    std::vector<WherePredicate> predicates_;
    std::optional<RowExpression> expression_;  // correlated conditions, or their correlated terms
    CellSet cells_read_;                       // what predicates_ read of a row
    bool always_ = false;
    bool never_ = false;
    RowValues scratch_;  // a stored row's cells decoded for the evaluator
};

// Positions (into rel.rows) of the rows for which the condition holds; every row when the
// condition is empty. A condition that cannot compile or fails on a row fails the statement.
// The scan stops once `enough` rows are kept (a LIMIT that needs no more), so rows past them
// are never tested, as PostgreSQL stops reading under a LIMIT.
Result<std::vector<std::size_t>> filter_rows(Engine& engine, const Relation& rel,
                                             std::string_view condition,
                                             std::size_t enough = SIZE_MAX);
// The same with the condition compiled already (against `rel`).
Result<std::vector<std::size_t>> filter_rows(Engine& engine, const Relation& rel,
                                             RowCondition& condition, std::size_t enough);

}  // namespace kivdb
