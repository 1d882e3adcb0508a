// Correlated EXISTS rewritten as a membership test against values gathered once.
#include "query/semi_join.h"

#include <optional>
#include <utility>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/correlation.h"
#include "query/select_parse.h"
#include "query/subqueries.h"
#include "query/volatile_calls.h"

namespace kivdb {

namespace {

// The membership test standing for the subquery, when it has the shape of one.
std::optional<std::string> semi_join_test(Engine& engine, std::string_view subquery, bool negated,
                                          const Relation& outer) {
    for (const std::string_view clause : {"UNION", "INTERSECT", "EXCEPT"}) {
        if (!find_top_level_keyword(subquery, clause).empty()) return std::nullopt;
    }
    const auto stmt = parse_select(subquery);
    if (!stmt || stmt->items.size() != 1 || stmt->items[0].expression != "1" ||
        stmt->from.empty() || stmt->where.empty() || stmt->distinct || !stmt->distinct_on.empty() ||
        !stmt->group_by.empty() || !stmt->having.empty() || !stmt->window.empty() ||
        stmt->offset != 0 || stmt->limit == 0 || !stmt->limit_expression.empty() ||
        !stmt->offset_expression.empty() || calls_volatile(engine, subquery)) {
        return std::nullopt;
    }
    const auto correlation = single_equality_correlation(engine, *stmt, {}, outer);
    if (!correlation) return std::nullopt;
    const std::string values = "SELECT DISTINCT " + correlation->inner + " FROM " +
                               correlation->from + " WHERE " + keyed_condition(*correlation);
    const std::string& k = correlation->outer;
    // A stored table's NOT NULL column needs no test for NULL, which leaves the membership a
    // plain IN that a WHERE clause checks as one predicate; a joined row may be padded with
    // NULLs.
    const bool never_null = !outer.joined && !outer.def.columns[correlation->outer_column].nullable;
    const std::string_view in = negated ? " NOT IN (" : " IN (";
    if (never_null) return k + std::string(in) + values + ")";
    if (negated) return "(" + k + " IS NULL OR " + k + " NOT IN (" + values + "))";
    return "(" + k + " IS NOT NULL AND " + k + " IN (" + values + "))";
}

// Where the EXISTS (or NOT EXISTS) before the "(" at `open` begins, and whether it is negated.
std::optional<std::pair<std::size_t, bool>> exists_before(std::string_view upper,
                                                          std::size_t open) {
    std::string_view before = trim_end(upper.substr(0, open));
    const auto cut_word = [&](std::string_view word) {
        if (!before.ends_with(word)) return false;
        const std::size_t at = before.size() - word.size();
        if (at > 0 && is_word_byte(before[at - 1])) return false;
        before = trim_end(before.substr(0, at));
        return true;
    };
    if (!cut_word("EXISTS")) return std::nullopt;
    const std::size_t exists_at = before.size();
    if (cut_word("NOT")) return std::pair{before.size(), true};
    return std::pair{exists_at, false};
}

}  // namespace

std::string exists_as_semi_joins(Engine& engine, std::string_view text, const Relation& outer) {
    const auto ranges = subquery_ranges(text);
    if (ranges.empty()) return std::string(text);
    const std::string upper = recognition_copy(text);
    std::string out;
    std::size_t copied = 0;
    for (const auto& [open, close] : ranges) {
        const auto exists = exists_before(upper, open);
        if (!exists || exists->first < copied) continue;
        const std::string_view subquery = text.substr(open + 1, close - open - 1);
        const auto test = semi_join_test(engine, subquery, exists->second, outer);
        if (!test) continue;
        out.append(text.substr(copied, exists->first - copied));
        out += " " + *test;
        copied = close + 1;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace kivdb
