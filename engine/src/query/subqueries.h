// Subqueries inside a statement's conditions and select list: uncorrelated ones run once and
// are replaced by their values; correlated ones (naming a column of the outer relation) are
// bound to each outer row and then run.
//
// A subquery runs as a complete statement through execute_sql under the lock already held;
// when it fails, the statement fails with its message.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

// The [open, close] parenthesis positions of each outermost parenthesised SELECT.
std::vector<std::pair<std::size_t, std::size_t>> subquery_ranges(std::string_view text);

// Whether the text holds a parenthesised SELECT outside literals.
bool has_subquery(std::string_view text);

// Whether some subquery of the text names a column of `outer`: qualified by an outer source
// it does not define itself, or unqualified and no column of its own sources.
bool has_correlated_subquery(Engine& engine, std::string_view text, const Relation& outer);

// Whether each name (`c`, `q.c`, or `q.` for `q.*`) is a column of the sources of `subquery`
// (its own FROM list) or of `outer` (may be null). False for a name it cannot tell: one of a
// source whose columns are unknown (a subquery, a call), or qualified by a schema.
bool columns_resolve(Engine& engine, std::string_view subquery,
                     const std::vector<std::string_view>& names, const Relation* outer);

// Answers of subqueries already run, by the text each replaced (the subquery as bound, with
// its operand for IN / ANY / ALL).
using SubqueryAnswers = std::unordered_map<std::string, std::string>;

// Replaces every subquery of the text by its value: EXISTS (...) by TRUE / FALSE (run as a
// probe for its first row, query/exists_probe.h),
// x [NOT] IN (...) by a literal list (an empty result by FALSE / TRUE), any other by its one
// value (NULL without rows). More than one row or column for a scalar subquery is an error.
// With `answers`, a subquery answered before is not run again and each new answer is kept:
// for a caller that runs the same text again over unchanged data, with nothing volatile in it.
// Inside a statement that changes nothing, a subquery calling nothing volatile is run once for
// the whole statement, wherever its text comes again in the same CTE scope (its answer kept in
// the statement's SubqueryAnswerCache).
Result<std::string> inline_subqueries(Engine& engine, std::string_view text,
                                      SubqueryAnswers* answers = nullptr);

// Where an outer row's values go into a text with subqueries: found once per text and
// relation (reading each subquery's own sources), then bound to each row by copying.
class OuterBinding {
  public:
    // With `keep_number_types`, a bigint or numeric column's value is bound with its type
    // stated, for a table function's arguments, whose types give its values theirs.
    OuterBinding(Engine& engine, std::string_view text, const Relation& outer,
                 bool keep_number_types = false);

    // The text with the outer relation's column references inside its subqueries replaced by
    // the row's values as literals.
    std::string bind(RowRef row) const;
    // bind, with every subquery whose value cannot matter for this row replaced by one that
    // runs nothing: it stands in an AND / OR list the row's own values decide (`k IS NOT NULL
    // OR EXISTS (...)` for a row whose k is set; query/constant_logic.h), so the list has its
    // constant value whatever the subquery gives.
    std::string bind_deciding(RowRef row) const;
    // Where in the text each reference to the outer relation stands: its start and length.
    std::vector<std::pair<std::size_t, std::size_t>> reference_places() const;

  private:
    struct Reference {
        std::size_t start = 0;
        std::size_t length = 0;
        std::size_t column = 0;
        bool subscripted = false;  // followed by [ ]: bound in parentheses
        // The cast that states the column's type on its bound value ("::INTEGER[]",
        // "::BIGINT"); empty where the value's own form tells it.
        std::string type_cast;
    };
    struct Span {
        std::size_t open = 0;
        std::size_t close = 0;
        std::vector<Reference> references;  // in the subquery, to the outer relation
    };

    void append_bound(std::string& out, std::size_t from, std::size_t to,
                      const std::vector<Reference>& references, RowRef row) const;
    std::string bind_skipping(RowRef row, const std::vector<bool>& skipped) const;

    std::string text_;
    std::vector<Span> spans_;
    std::vector<Reference> outside_;  // references outside the subqueries
};

// OuterBinding(engine, text, outer).bind(row), for a text bound once.
std::string bind_outer_row(Engine& engine, std::string_view text, const Relation& outer,
                           RowRef row);

// A value written back into statement text: NULL, a number, TRUE / FALSE or a quoted text.
std::string value_literal(const Value& value);

}  // namespace kivdb
