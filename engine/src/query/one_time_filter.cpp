// One-time filters: conditions no row can change, evaluated once before any source is read.
#include "query/one_time_filter.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text_util.h"
#include "query/constant_logic.h"
#include "query/relation.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/subqueries.h"
#include "query/volatile_calls.h"

namespace kivdb {

namespace {

// Words that stand in a condition without naming a column.
constexpr std::array<std::string_view, 22> kConditionWords = {
    "TRUE", "FALSE", "NULL", "AND",  "OR",   "NOT",  "IS",   "IN",   "BETWEEN", "LIKE",     "ILIKE",
    "AS",   "ANY",   "ALL",  "SOME", "CASE", "WHEN", "THEN", "ELSE", "END",     "DISTINCT", "FROM"};

bool is_condition_word(std::string_view token) {
    return std::any_of(kConditionWords.begin(), kConditionWords.end(),
                       [&](std::string_view word) { return iequals_ascii(token, word); });
}

// Whether the name at [start, start + length) of `text` is a call's (followed by its
// parenthesis) or a type's (after `::` or AS).
bool names_call_or_type(std::string_view text, std::size_t start, std::size_t length) {
    const std::string_view after = trim_start(text.substr(start + length));
    if (!after.empty() && after.front() == '(') return true;
    const std::string_view before = trim_end(text.substr(0, start));
    if (before.ends_with("::")) return true;
    return before.size() >= 2 && iequals_ascii(before.substr(before.size() - 2), "AS") &&
           (before.size() == 2 || !is_word_byte(before[before.size() - 3]));
}

// Whether the text holds no name that may be a column, nor a sub-select (whose names may be
// an outer row's: run alone, it could answer instead of failing): every word is a condition
// keyword, a call's name or a type's. Conservative: a word it cannot tell counts as a column.
bool names_no_column(std::string_view text) {
    if (has_subquery(text)) return false;
    bool column = false;
    for_each_identifier(text, [&](std::size_t start, std::size_t length, std::string_view t) {
        column = column || !(is_condition_word(t) || names_call_or_type(text, start, length));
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
