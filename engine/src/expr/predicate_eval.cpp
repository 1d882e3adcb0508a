// Matching stored and joined rows against compiled WHERE predicates.
#include <algorithm>

#include "expr/pattern_match.h"
#include "core/text_util.h"
#include "expr/where.h"

namespace kivdb {
namespace {

// Decides whether a row passes a list of predicates in which AND-ed runs are separated by OR. Both
// public matchers hand the list to any_group_holds and differ in the test applied to one
// predicate: the table form takes the type from the table definition and can run a compiled
// expression, the joined form takes the type from the predicate itself. Each settles NULL first,
// so typed_holds can count on a real value. In the typed tests an unknown SQL result is reported
// as false. cells_read tells a caller which cells the table form looks at.
bool comparison_holds(PredicateOp op, int c) {
    switch (op) {
        case PredicateOp::Eq: return c == 0;
        case PredicateOp::NotEq: return c != 0;
        case PredicateOp::Lt: return c < 0;
        case PredicateOp::Gt: return c > 0;
        case PredicateOp::LtEq: return c <= 0;
        case PredicateOp::GtEq: return c >= 0;
        default: return false;
    }
}

// The binary search needs item_values in ascending compare_values order for this same type.
// sorted_in_list decides from the type and the item count, so code that fills the list has to sort
// under that same rule.
bool in_list(const Value& v, const WherePredicate& p, ValueType type) {
    if (sorted_in_list(type, p.item_values.size())) {
        return std::binary_search(
            p.item_values.begin(), p.item_values.end(), v,
            [&](const Value& a, const Value& b) { return compare_values(a, b, type) < 0; });
    }
    // A NULL item equals nothing, so it is passed over and cannot produce a match.
    for (const Value& item : p.item_values) {
        if (!item.is_null && compare_values(v, item, type) == 0) return true;
    }
    return false;
}

// The pattern of a simple LIKE predicate was checked when it was made: a pattern that ends
// with its escape character is left to the expression evaluator, which reports it.
bool like_holds(const Value& v, const WherePredicate& p, bool fold) {
    return like_match(value_to_text(v), p.literal, fold).value_or(false);
}

// One typed predicate over a non-NULL value of the given type.
bool typed_holds(const Value& v, const WherePredicate& p, ValueType type) {
    switch (p.op) {
        case PredicateOp::Eq:
        case PredicateOp::NotEq:
        case PredicateOp::Lt:
        case PredicateOp::Gt:
        case PredicateOp::LtEq:
        case PredicateOp::GtEq:
            // A NULL literal makes the comparison unknown, so even NotEq rejects the row.
            return !p.has_null_operand &&
                   comparison_holds(p.op, compare_values(v, p.literal_value, type));
        case PredicateOp::Like: return like_holds(v, p, false);
        case PredicateOp::ILike: return like_holds(v, p, true);
        case PredicateOp::NotLike: return !like_holds(v, p, false);
        case PredicateOp::NotILike: return !like_holds(v, p, true);
        // A NULL in the list makes NOT IN unknown unless the value is found.
        case PredicateOp::In: return in_list(v, p, type);
        // 5 NOT IN (5, NULL) is false and 5 NOT IN (1, NULL) is unknown; both reject the row, so
        // the list need not be searched when it holds a NULL.
        case PredicateOp::NotIn: return !p.has_null_operand && !in_list(v, p, type);
        case PredicateOp::Between:
            // Both ends are inclusive, and a low bound above the high one matches nothing.
            return !p.has_null_operand && compare_values(v, p.low_value, type) >= 0 &&
                   compare_values(v, p.high_value, type) <= 0;
        case PredicateOp::IsNull: return false;
        case PredicateOp::IsNotNull: return true;
        case PredicateOp::Expression: return false;
    }
    return false;
}

// Returns a pointer into the row, or nullptr when the row is too short; the callers treat that as
// NULL.
const Value* value_at(std::span<const Value> row, std::size_t index) {
    return index < row.size() ? &row[index] : nullptr;
}

bool table_predicate_holds(std::span<const Value> row, const TableDef& table,
                           const WherePredicate& p) {
    // Expressions leave first because they read cells through their own condition, not through
    // column_index.
    if (p.op == PredicateOp::Expression) return p.condition.holds(row, table);
    const Value* v = value_at(row, p.column_index);
    const bool is_null = v == nullptr || v->is_null;
    if (p.op == PredicateOp::IsNull) return is_null;
    if (p.op == PredicateOp::IsNotNull) return !is_null;
    // The row and the table definition can differ in length, so the index is checked against the
    // columns as well before their type is read.
    if (is_null || p.column_index >= table.columns.size()) return false;
    return typed_holds(*v, p, table.columns[p.column_index].value_type);
}

bool joined_predicate_holds(std::span<const Value> row, const WherePredicate& p) {
    // These operators reject the row whatever its value is. The others go on to the same NULL
    // handling as the table form.
    switch (p.op) {
        case PredicateOp::ILike:
        case PredicateOp::NotLike:
        case PredicateOp::NotILike:
        case PredicateOp::NotIn:
        case PredicateOp::Between:
        case PredicateOp::Expression: return false;
        default: break;
    }
    const Value* v = value_at(row, p.column_index);
    const bool is_null = v == nullptr || v->is_null;
    if (p.op == PredicateOp::IsNull) return is_null;
    if (p.op == PredicateOp::IsNotNull) return !is_null;
    if (is_null) return false;
    return typed_holds(*v, p, p.value_type);
}

// OR-groups of AND-ed predicates: the row matches when one group holds entirely.
template <typename Holds>
bool any_group_holds(std::span<const WherePredicate> predicates, Holds holds) {
    // No predicates means no restriction, so every row matches.
    if (predicates.empty()) return true;
    bool group_ok = true;
    for (std::size_t i = 0; i < predicates.size(); ++i) {
        const WherePredicate& p = predicates[i];
        // or_connector marks the first predicate of a new group, and on the very first predicate
        // it is ignored. For a AND b OR c the flag is set on c: if a fails, b is skipped, then
        // group_ok is reset and c alone decides.
        if (p.or_connector && i > 0) {
            if (group_ok) return true;
            group_ok = true;
        }
        // Once a member has failed, the rest of its group is not evaluated.
        if (group_ok && !holds(p)) group_ok = false;
    }
    return group_ok;
}

}  // namespace

bool row_matches_predicates(std::span<const Value> row, const TableDef& table,
                            std::span<const WherePredicate> predicates) {
    return any_group_holds(predicates, [&](const WherePredicate& p) {
        return table_predicate_holds(row, table, p);
    });
}

CellSet cells_read(std::span<const WherePredicate> predicates) {
    CellSet cells = CellSet::none();
    for (const WherePredicate& p : predicates) {
        if (p.op == PredicateOp::Expression) {
            // An expression can touch several cells, while the other operators read just their own
            // column. The set has to cover what table_predicate_holds reads, the IS NULL tests
            // included.
            cells.merge(p.condition.cells_read());
        } else {
            cells.add(p.column_index);
        }
    }
    return cells;
}

bool joined_row_matches_predicates(std::span<const Value> row,
                                   std::span<const WherePredicate> predicates) {
    return any_group_holds(predicates,
                           [&](const WherePredicate& p) { return joined_predicate_holds(row, p); });
}

}  // namespace kivdb
