// Per-row expressions and conditions over a relation, compiled once.
#include "query/row_expression.h"

#include <algorithm>
#include <charconv>

#include "core/array_types.h"
#include "core/null_cell.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/value_text.h"
#include "query/constant_logic.h"
#include "query/exists_probe.h"
#include "query/expression_typing.h"
#include "query/grouped_subqueries.h"
#include "query/ordering.h"
#include "query/semi_join.h"
#include "query/subqueries.h"
#include "query/unknown_functions.h"
#include "query/volatile_calls.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// A message about a joined relation's expression names its columns as the statement did
// (o.total), never by the positional names the expression was compiled with (__j3).
std::string message_as_written(std::string_view message, const Relation& rel) {
    if (!rel.joined) return std::string(message);
    std::string out;
    for (std::size_t at = 0; at < message.size();) {
        std::size_t k = rel.columns.size();
        std::size_t end = at;
        if (message.substr(at).starts_with("__j")) {
            const char* digits = message.data() + at + 3;
            end = static_cast<std::size_t>(
                std::from_chars(digits, message.data() + message.size(), k).ptr - message.data());
        }
        if (end <= at + 3 || k >= rel.columns.size()) {
            out += message[at++];
            continue;
        }
        const RelationColumn& column = rel.columns[k];
        out += column.source.empty() ? column.name : column.source + "." + column.name;
        at = end;
    }
    return out;
}

Result<CompiledExpr> compile_checked(const Engine& engine, std::string_view text,
                                     const Relation& rel) {
    CompiledExpr e = compile_expr(rel.rewrite_names(text), rel.def);
    const std::string err = e.compile_error();
    if (!err.empty()) return Error{message_as_written(error_message_of(err), rel)};
    if (std::string unknown = unknown_function_error(engine, e, rel); !unknown.empty()) {
        return Error{message_as_written(unknown, rel)};
    }
    return e;
}

// The first call of an unknown function among the predicates' conditions, refused as
// compile_checked refuses it.
Status known_calls(const Engine& engine, const std::vector<WherePredicate>& predicates,
                   const Relation& rel) {
    for (const WherePredicate& p : predicates) {
        if (p.op != PredicateOp::Expression) continue;
        if (std::string unknown = unknown_function_error(engine, p.condition, rel);
            !unknown.empty()) {
            return Error{message_as_written(unknown, rel)};
        }
    }
    return ok_status();
}

Result<std::string> checked(std::string text) {
    if (is_error_text(text)) return Error{error_message_of(text)};
    return text;
}

// One predicate, with evaluation errors of general conditions reported.
Result<bool> predicate_holds(Engine& engine, const WherePredicate& p, std::span<const Value> row,
                             const TableDef& def) {
    if (p.op != PredicateOp::Expression) return row_matches_predicates(row, def, {&p, 1});
    const std::string v = p.condition.eval(row, def, &engine);
    if (is_error_text(v)) return Error{error_message_of(v)};
    return truth_of(v) == Truth::True;
}

// Decided AND / OR lists cut short, then EXISTS subqueries written as probes: neither the
// operands cut off nor an EXISTS subquery's select list runs, or ties it to an outer row. A
// probe tied to the row by one equality then runs once as a semi-join, and a scalar aggregate
// so tied once grouped, unless the statement writes between rows (so that each row must see
// the subquery's rows as they are then).
std::string prepared_for_subqueries(Engine& engine, std::string_view text, const Relation& rel,
                                    SubqueryReuse reuse) {
    std::string probed = probe_exists_subqueries(engine, fold_constant_logic(text), &rel);
    if (reuse == SubqueryReuse::EveryRow) return probed;
    return scalar_aggregates_as_lookups(engine, exists_as_semi_joins(engine, probed, rel), rel);
}

}  // namespace

std::optional<std::size_t> plain_column(std::string_view text, const Relation& rel) {
    const auto parts = read_name_reference(trim(text));
    if (!parts) return std::nullopt;
    if (parts->size() == 1) return rel.resolve({}, parts->back());
    return rel.resolve((*parts)[parts->size() - 2], parts->back());
}

Result<RowExpression> RowExpression::compile(Engine& engine, std::string_view text,
                                             const Relation& rel, SubqueryReuse reuse) {
    RowExpression e;
    e.rel_ = &rel;
    e.text_ = std::string(trim(text));
    e.column_ = plain_column(e.text_, rel);
    if (e.column_) return e;
    if (const std::optional<ValueType> type = expression_type(e.text_, &rel);
        type == ValueType::Jsonb || type == ValueType::TimeTz) {
        e.kept_type_ = type;
    }
    if (has_subquery(e.text_)) e.text_ = prepared_for_subqueries(engine, e.text_, rel, reuse);
    if (has_correlated_subquery(engine, e.text_, rel)) {
        e.correlated_ = true;
        e.binding_.emplace(engine, e.text_, rel);
        e.reuse_answers_ = reuse == SubqueryReuse::SameValues && !calls_volatile(engine, e.text_);
        return e;
    }
    auto inlined = inline_subqueries(engine, e.text_);
    if (!inlined) return Error{inlined.error()};
    auto compiled = compile_checked(engine, *inlined, rel);
    if (!compiled) return Error{compiled.error()};
    e.compiled_ = std::move(*compiled);
    e.cells_read_ = e.compiled_.cells_read();
    return e;
}

RowExpression RowExpression::of_column(const Relation& rel, std::size_t column) {
    RowExpression e;
    e.rel_ = &rel;
    e.text_ = rel.columns[column].name;
    e.column_ = column;
    return e;
}

Result<std::string> RowExpression::eval(Engine& engine, RowRef row) {
    if (column_) return cell_text(row.view(*column_));
    if (!correlated_) {
        return checked(compiled_.eval(row.cells(scratch_, cells_read_), rel_->def, &engine));
    }
    auto inlined = inline_subqueries(engine, binding_->bind_deciding(row),
                                     reuse_answers_ ? &answers_ : nullptr);
    if (!inlined) return Error{inlined.error()};
    auto it = bound_.find(*inlined);
    if (it == bound_.end()) {
        auto compiled = compile_checked(engine, *inlined, *rel_);
        if (!compiled) return Error{compiled.error()};
        it = bound_.emplace(*inlined, std::move(*compiled)).first;
    }
    return checked(it->second.eval(row.cells(scratch_), rel_->def, &engine));
}

std::optional<ValueType> RowExpression::array_element() const {
    return array_element_value_type_of(expression_wire_oid(text_, rel_));
}

CellSet RowExpression::cells_read() const {
    if (correlated_) return CellSet{};
    if (!column_) return cells_read_;
    CellSet cells = CellSet::none();
    cells.add(*column_);
    return cells;
}

Result<Value> RowExpression::eval_value(Engine& engine, RowRef row) {
    if (column_) return cell_at(row, *column_);
    auto text = eval(engine, row);
    if (!text) return Error{text.error()};
    if (kept_type_ && !is_null_cell(*text)) return Value::typed_text(std::move(*text), *kept_type_);
    return value_from_text(*text);
}

namespace {

// A condition's top-level AND terms split in two: those without a correlated subquery, which
// are cheap to test, and the rest (joined again with AND). Nothing when the condition has a
// top-level OR, or when every term has one.
struct CorrelatedSplit {
    std::string plain;
    std::string correlated;
};

std::optional<CorrelatedSplit> split_correlated_terms(Engine& engine, std::string_view condition,
                                                      const Relation& rel) {
    const std::vector<WhereCondition> terms = split_where_conditions(condition);
    if (terms.size() < 2) return std::nullopt;
    CorrelatedSplit split;
    for (const WhereCondition& term : terms) {
        if (term.or_connector) return std::nullopt;
        std::string& side =
            has_correlated_subquery(engine, term.text, rel) ? split.correlated : split.plain;
        side += side.empty() ? "" : " AND ";
        side += term.text;
    }
    if (split.plain.empty()) return std::nullopt;
    return split;
}

}  // namespace

Result<RowCondition> RowCondition::compile(Engine& engine, std::string_view written,
                                           const Relation& rel, SubqueryReuse reuse) {
    RowCondition c;
    c.rel_ = &rel;
    written = trim(written);
    if (written.empty()) {
        c.always_ = true;
        return c;
    }
    const std::string prepared = has_subquery(written)
                                     ? prepared_for_subqueries(engine, written, rel, reuse)
                                     : std::string(written);
    std::string_view condition = prepared;
    // Compiled all the same, so that a name that does not exist is still refused.
    c.never_ = never_holds(condition);
    if (has_correlated_subquery(engine, condition, rel)) {
        // The terms without a correlated subquery are tested first, so that a row they refuse
        // never runs the subqueries (a = 6 AND EXISTS (...) runs EXISTS for row 6 only).
        const std::optional<CorrelatedSplit> split = split_correlated_terms(engine, condition, rel);
        auto e = RowExpression::compile(engine, split ? split->correlated : condition, rel, reuse);
        if (!e) return Error{e.error()};
        c.expression_ = std::move(*e);
        if (!split) return c;
        auto plain = c.compile_predicates(engine, split->plain, rel);
        if (!plain) return Error{plain.error()};
        return c;
    }
    auto plain = c.compile_predicates(engine, condition, rel);
    if (!plain) return Error{plain.error()};
    c.always_ = c.predicates_.empty();
    return c;
}

Status RowCondition::compile_predicates(Engine& engine, std::string_view condition,
                                        const Relation& rel) {
    auto inlined = inline_subqueries(engine, condition);
    if (!inlined) return Error{inlined.error()};
    auto predicates = compile_where_clause(rel.rewrite_names(*inlined), rel.def);
    if (!predicates) return Error{message_as_written(predicates.error(), rel)};
    if (auto known = known_calls(engine, *predicates, rel); !known) return Error{known.error()};
    predicates_ = std::move(*predicates);
    cells_read_ = cells_read(predicates_);
    return ok_status();
}

Result<bool> RowCondition::holds(Engine& engine, RowRef row) {
    if (always_) return true;
    if (never_) return false;
    if (!predicates_.empty() || !expression_) {
        auto plain = predicates_hold(engine, row);
        if (!plain || !*plain || !expression_) return plain;
    }
    auto v = expression_->eval(engine, row);
    if (!v) return Error{v.error()};
    return truth_of(*v) == Truth::True;
}

Result<bool> RowCondition::predicates_hold(Engine& engine, RowRef row) {
    // OR-groups of AND-ed predicates; the first group that holds entirely decides.
    const std::span<const Value> cells = row.cells(scratch_, cells_read_);
    bool group_holds = true;
    for (std::size_t i = 0; i < predicates_.size(); ++i) {
        const WherePredicate& p = predicates_[i];
        if (p.or_connector && i > 0) {
            if (group_holds) return true;
            group_holds = true;
        }
        if (!group_holds) continue;
        auto h = predicate_holds(engine, p, cells, rel_->def);
        if (!h) return Error{h.error()};
        group_holds = *h;
    }
    return group_holds;
}

Result<std::vector<std::size_t>> filter_rows(Engine& engine, const Relation& rel,
                                             std::string_view condition, std::size_t enough) {
    auto cond = RowCondition::compile(engine, condition, rel);
    if (!cond) return Error{cond.error()};
    return filter_rows(engine, rel, *cond, enough);
}

Result<std::vector<std::size_t>> filter_rows(Engine& engine, const Relation& rel,
                                             RowCondition& condition, std::size_t enough) {
    std::vector<std::size_t> kept;
    if (condition.never()) return kept;
    kept.reserve(condition.always() ? std::min(rel.rows.size(), enough) : 0);
    for (std::size_t i = 0; i < rel.rows.size() && kept.size() < enough; ++i) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        auto h = condition.holds(engine, rel.rows[i]);
        if (!h) return Error{h.error()};
        if (*h) kept.push_back(i);
    }
    return kept;
}

}  // namespace kivdb
