// One-time filters: conditions no row can change, evaluated once before any source is read.
#include "query/one_time_filter.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/text_util.h"
#include "query/condition_words.h"
#include "query/constant_logic.h"
#include "query/join_parse.h"
#include "query/relation.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/subqueries.h"
#include "query/volatile_calls.h"

namespace kivdb {

namespace {

bool add_statement_names(std::string_view query, std::vector<std::string>& names);

// The names a source goes by (its alias when one is written, which hides its table's name,
// else its table as written, schema and all), and those of a parenthesised join's sources;
// false when the join cannot be read.
bool add_source_names(const JoinSource& source, std::vector<std::string>& names) {
    add_plain_source_names(source, names);
    if (source.join_group.empty()) return true;
    const auto group = parse_from_list(source.join_group);
    if (!group) return false;
    if (!add_source_names(group->first, names)) return false;
    return std::all_of(group->joins.begin(), group->joins.end(),
                       [&](const JoinItem& item) { return add_source_names(item.source, names); });
}

// The names the FROM lists of a query and of every sub-select inside it give their sources;
// false when one cannot be read (a WITH query among them), so that nothing is taken for
// defined that is not.
bool add_statement_names(std::string_view query, std::vector<std::string>& names) {
    const auto stmt = parse_select(query);
    if (!stmt) return false;
    if (!stmt->from.empty()) {
        const auto from = parse_from_list(stmt->from);
        if (!from || !add_source_names(from->first, names)) return false;
        for (const JoinItem& item : from->joins) {
            if (!add_source_names(item.source, names)) return false;
        }
    }
    for (const auto& [open, close] : subquery_ranges(query)) {
        if (!add_statement_names(query.substr(open + 1, close - open - 1), names)) return false;
    }
    return true;
}

// Whether a sub-select names nothing of the rows around it: every qualified name's qualifier
// is a source that a FROM list inside it defines (a name resolves to the innermost scope that
// has it). A name without qualifier that its own sources lack fails when it runs alone, so
// that it is never answered in place of an outer row's column.
bool self_contained(std::string_view query) {
    std::vector<std::string> names;
    if (!add_statement_names(query, names)) return false;
    bool outer = false;
    for_each_identifier(query, [&](std::size_t start, std::size_t length, std::string_view token) {
        const std::size_t dot = token.rfind('.');
        if (outer || dot == std::string_view::npos || names_call_or_type(query, start, length) ||
            names_one_of(names, token)) {
            return;
        }
        outer = !names_one_of(names, token.substr(0, dot));
    });
    return !outer;
}

// The text with each sub-select put as NULL; nothing when one may name the rows around it.
std::optional<std::string> outside_uncorrelated_subqueries(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& [open, close] : subquery_ranges(text)) {
        if (!self_contained(text.substr(open + 1, close - open - 1))) return std::nullopt;
        out.append(text.substr(copied, open - copied));
        out += "(NULL)";
        copied = close + 1;
    }
    out.append(text.substr(copied));
    return out;
}

// Whether the text holds no name that may be a column, outside and inside its sub-selects:
// every word outside them is a condition keyword, a call's name or a type's, and each names
// only what it defines itself. Conservative: a word it cannot tell counts as a column.
bool names_no_column(std::string_view text) {
    const std::optional<std::string> outside = outside_uncorrelated_subqueries(text);
    if (!outside) return false;
    bool column = false;
    for_each_identifier(*outside, [&](std::size_t start, std::size_t length, std::string_view t) {
        column = column || !(is_condition_word(t) || names_call_or_type(*outside, start, length));
    });
    return !column;
}

}  // namespace

std::optional<bool> holds_once(Engine& engine, std::string_view condition) {
    const Relation no_columns;
    const RowValues no_values;
    auto compiled = RowCondition::compile(engine, condition, no_columns);
    if (!compiled) return std::nullopt;
    const Result<bool> holds = compiled->holds(engine, RowRef(no_values));
    if (!holds) return std::nullopt;
    return *holds;
}

bool never_true_once(Engine& engine, std::string_view condition) {
    if (trim(condition).empty()) return false;
    if (never_holds(condition)) return true;
    for (const std::string& conjunct : split_bare_conjuncts(condition)) {
        if (!names_no_column(conjunct) || calls_volatile(engine, conjunct)) continue;
        if (holds_once(engine, conjunct) == false) return true;
    }
    return false;
}

}  // namespace kivdb
