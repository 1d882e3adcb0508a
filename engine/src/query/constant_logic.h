// Cutting AND / OR short at a constant operand before anything in the expression runs.
//
// Subqueries of an expression run before it is evaluated, each in full; an operand whose value
// cannot matter (anything beside TRUE in an OR list, beside FALSE in an AND list: whatever it
// is, NULL included, the list's value is the constant) must not cost its subqueries. As
// PostgreSQL simplifies such lists before it plans, the other operands are dropped, not run.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

// The expression with every decided AND / OR list replaced by TRUE / FALSE: an OR list
// holding TRUE, an AND list holding FALSE, or a list all of whose operands are the other
// constant. Constants are TRUE, FALSE, and a literal tested with IS [NOT] NULL
// (`63 IS NOT NULL`, `TRUE IS NULL`, as an outer row's values bind into a subquery), through
// NOT and parentheses; and NULL: a comparison with a NULL literal (`CAST(NULL AS INT) <= x`,
// whatever x is, as PostgreSQL folds a strict operator with a NULL operand), written
// CAST(NULL AS BOOLEAN), an AND list of it and TRUE, an OR list of it and FALSE. A list is decided
// only when the expression's normal evaluation would drop its other operands as quietly: each is a
// constant, or a comparison, test or EXISTS that reads the row or a subquery; never a value of
// unknown type (`TRUE OR 5`, `TRUE OR col`) nor a constant that may fail (`1/0 = 1 OR TRUE`).
// Parenthesised groups are folded in turn, except calls, lists and subqueries (whose own conditions
// are folded when they run). The text unchanged when nothing is decided.
std::string fold_constant_logic(std::string_view text);

// Whether the condition is FALSE or NULL whatever the row, as fold_constant_logic decides it
// (`false`, `x = 1 AND false`, `NULL`, `NULL = x`), or an AND list with such an operand
// (`x = 1 AND NULL`), so that no row needs to be read to know none passes.
bool never_holds(std::string_view condition);

}  // namespace kivdb
