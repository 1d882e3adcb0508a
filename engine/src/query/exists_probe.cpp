// EXISTS subqueries rewritten as probes for their first row.
#include "query/exists_probe.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "query/aggregates.h"
#include "query/constant_logic.h"
#include "query/expression_words.h"
#include "query/relation.h"
#include "query/select_parse.h"
#include "query/subqueries.h"
#include "query/volatile_calls.h"

namespace kivdb {

namespace {

// Set-returning functions a select list may call: each changes how many rows a row makes.
constexpr std::array<std::string_view, 14> kSetReturning = {"UNNEST",
                                                            "GENERATE_SERIES",
                                                            "GENERATE_SUBSCRIPTS",
                                                            "JSON_EACH",
                                                            "JSONB_EACH",
                                                            "JSON_EACH_TEXT",
                                                            "JSONB_EACH_TEXT",
                                                            "JSON_OBJECT_KEYS",
                                                            "JSONB_OBJECT_KEYS",
                                                            "REGEXP_MATCHES",
                                                            "REGEXP_SPLIT_TO_TABLE",
                                                            "JSONB_PATH_QUERY",
                                                            "JSON_ARRAY_ELEMENTS",
                                                            "JSONB_ARRAY_ELEMENTS"};

// Clauses the probe does not rebuild, or which decide whether a row comes.
constexpr std::array<std::string_view, 13> kRefusedClauses = {
    "UNION", "INTERSECT", "EXCEPT", "GROUP", "HAVING",  "WINDOW", "FOR",
    "INTO",  "CONNECT",   "START",  "PIVOT", "UNPIVOT", "QUALIFY"};

// The column names the list uses, as written (`q.` for `q.*`).
std::vector<std::string_view> column_names(std::string_view list) {
    std::vector<std::string_view> names;
    for_each_identifier(list, [&](std::size_t start, std::size_t length, std::string_view token) {
        if (!names_no_column(list, start, start + length)) names.push_back(token);
    });
    return names;
}

bool is_set_returning(std::string_view name) {
    if (name.ends_with("_TEXT")) name.remove_suffix(5);
    return std::find(kSetReturning.begin(), kSetReturning.end(), name) != kSetReturning.end();
}

// The select list with its subqueries taken out: they are never run by the probe.
std::string list_outside_subqueries(const SelectStatement& stmt) {
    std::string list;
    for (const SelectItem& item : stmt.items) {
        std::size_t copied = 0;
        for (const auto& [open, close] : subquery_ranges(item.expression)) {
            list.append(item.expression, copied, open - copied);
            copied = close + 1;
        }
        list.append(item.expression, copied).append(", ");
    }
    return list;
}

// Whether leaving the list uncomputed changes neither the rows, nor anything else, nor
// whether the subquery is valid: each name in it is known (its columns those of the subquery's
// sources or the outer relation's, its calls built-ins), as a full run would check them.
bool list_may_go(Engine& engine, std::string_view subquery, const SelectStatement& stmt,
                 const Relation* outer, std::span<const std::string_view> enclosing) {
    const std::string list = list_outside_subqueries(stmt);
    if (contains_aggregate(list) || find_over_clause(list)) return false;
    for (const std::string& name : call_names(list)) {
        const FunctionDef* def = find_function(name, name, false);
        if (def == nullptr || is_set_returning(name)) return false;
    }
    if (calls_volatile(engine, list)) return false;
    // A name resolves in the subquery's sources, the outer relation's, or those of a subquery
    // it is nested in (ref_1.b inside EXISTS (SELECT ... FROM s1 ref_1 WHERE EXISTS (...))).
    for (const std::string_view name : column_names(list)) {
        const std::vector<std::string_view> one = {name};
        const auto resolves_in = [&](std::string_view level) {
            return columns_resolve(engine, level, one, nullptr);
        };
        if (!columns_resolve(engine, subquery, one, outer) &&
            std::none_of(enclosing.begin(), enclosing.end(), resolves_in)) {
            return false;
        }
    }
    return true;
}

bool follows_exists(std::string_view upper_before) {
    const std::string_view before = trim_end(upper_before);
    return before.ends_with("EXISTS") &&
           (before.size() == 6 || !is_word_byte(before[before.size() - 7]));
}

}  // namespace

std::optional<std::string> exists_probe(Engine& engine, std::string_view subquery,
                                        const Relation* outer,
                                        std::span<const std::string_view> enclosing) {
    if (!starts_with_words(subquery, "SELECT")) return std::nullopt;
    for (const std::string_view clause : kRefusedClauses) {
        if (!find_top_level_keyword(subquery, clause).empty()) return std::nullopt;
    }
    auto stmt = parse_select(subquery);
    if (!stmt || stmt->from.empty() || !stmt->window.empty()) return std::nullopt;
    // A count still to be read belongs to the subquery's own run.
    if (!stmt->limit_expression.empty() || !stmt->offset_expression.empty()) return std::nullopt;
    const bool distinct = stmt->distinct || !stmt->distinct_on.empty();
    if (distinct && stmt->offset > 0) return std::nullopt;
    if (!list_may_go(engine, subquery, *stmt, outer, enclosing)) return std::nullopt;
    std::string probe = "SELECT 1 FROM " + stmt->from;
    // Folded here as the probe's own run would fold it, so that a branch cut off there does
    // not tie the probe to the outer row either.
    if (!stmt->where.empty()) probe += " WHERE " + fold_constant_logic(stmt->where);
    probe += stmt->limit == 0 ? " LIMIT 0" : " LIMIT 1";
    if (stmt->offset > 0) probe += " OFFSET " + std::to_string(stmt->offset);
    return probe;
}

namespace {

// probe_exists_subqueries at one level, `enclosing` holding the subqueries `text` is nested in.
std::string probe_nested(Engine& engine, std::string_view text, const Relation* outer,
                         std::vector<std::string_view>& enclosing) {
    const auto ranges = subquery_ranges(text);
    if (ranges.empty()) return std::string(text);
    const std::string upper = recognition_copy(text);
    std::string out;
    std::size_t copied = 0;
    for (const auto& [open, close] : ranges) {
        const std::string_view subquery = text.substr(open + 1, close - open - 1);
        enclosing.push_back(subquery);
        std::string inner = probe_nested(engine, subquery, outer, enclosing);
        enclosing.pop_back();
        if (follows_exists(std::string_view(upper).substr(0, open))) {
            if (auto probe = exists_probe(engine, inner, outer, enclosing)) {
                inner = std::move(*probe);
            }
        }
        out.append(text.substr(copied, open + 1 - copied));
        out += inner;
        copied = close;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

std::string probe_exists_subqueries(Engine& engine, std::string_view text, const Relation* outer) {
    std::vector<std::string_view> enclosing;
    return probe_nested(engine, text, outer, enclosing);
}

}  // namespace kivdb
