// EXPLAIN [ANALYZE]: a text plan drawn from the statement's shape and the sizes of the table
// it names. Under ANALYZE the statement really runs once, through the statement entry (so a
// write is logged as any write is), and a line with its row count and time is added.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "query/explain_joins.h"
#include "query/one_time_filter.h"
#include "query/query_handlers.h"
#include "query/row_cap.h"
#include "query/select_parse.h"
#include "query/select_pipeline.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Draws a plan mainly by searching an upper-cased copy of the statement for keywords.
// explain_statement chooses a drawing function by the leading word, and the lines gather in a
// Plan, along with the name of a relation the store did not know. That name is probed before
// anything else happens, so a missing relation is reported without running the statement, and only
// then does ANALYZE execute it. Positions found in the upper-cased copy are used to cut the
// original, so both must keep the same byte offsets.
constexpr std::size_t kFilterBytes = 80;
// Leaves room for the three dots: 77 + 3 is kFilterBytes again.
constexpr std::size_t kFilterCut = 77;
constexpr std::size_t kUtilityBytes = 60;
constexpr std::uint64_t kHashJoinRows = 1'000;

using Lines = std::vector<std::string>;

// The plan's lines, and the relation it names when that is no table of the store (a view, a
// catalog relation, or nothing at all: which one only reading it tells).
struct Plan {
    Lines lines;
    // Holds the name as written, and is cleared once it proves to be a stored table or the joins'
    // plan covers it. What is left goes to missing_relation.
    std::optional<std::string> unknown_relation;
};

// A relation the plan names that is no table: reading none of its rows tells whether it
// exists, and the failure to read a missing one is EXPLAIN's answer, as the statement's own
// would be.
std::optional<QueryResult> missing_relation(Engine& engine, const Plan& plan) {
    // `?` stands for a name that was not found in the text, so there is nothing to probe.
    if (!plan.unknown_relation || plan.unknown_relation->empty() || *plan.unknown_relation == "?") {
        return std::nullopt;
    }
    QueryResult probe =
        run_nested_statement(engine, "SELECT * FROM " + *plan.unknown_relation + " LIMIT 0");
    // 42P01 is PostgreSQL's code for an undefined table. Any other failure of the probe is dropped
    // and the plan is still shown.
    if (probe.ok || probe.sqlstate != "42P01") return std::nullopt;
    return probe;
}

// Skips whitespace, then reads up to the next whitespace or a byte in `stops`. `from` may equal
// the text's size, giving an empty word, but must not exceed it, as substr would throw.
std::string word_at(std::string_view text, std::size_t from, std::string_view stops) {
    while (from < text.size() && whitespace_length_at(text, from) > 0) ++from;
    std::size_t end = from;
    while (end < text.size() && whitespace_length_at(text, end) == 0 &&
           stops.find(text[end]) == std::string_view::npos) {
        ++end;
    }
    return std::string(text.substr(from, end - from));
}

// The pointer leads into the store's own tables, so it must not be kept across anything that may
// add or drop one. Names not found give nullptr.
const TableDef* find_table(const Engine& engine, std::string_view name) {
    const auto table = find_table_index(engine.store(), std::string(trim(name)));
    return table ? &engine.store().tables[*table] : nullptr;
}

std::string two_decimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// The select list (between SELECT and FROM), string literals blanked.
std::string select_list_keys(std::string_view upper, std::optional<std::size_t> from) {
    // Without a FROM the list runs to the end of the text. The 6 is the length of SELECT, held to
    // `end` so that the subtraction cannot wrap.
    const std::size_t end = from ? *from : upper.size();
    const std::size_t begin = std::min<std::size_t>(6, end);
    return blank_literals_and_comments(upper.substr(begin, end - begin));
}

// The select list calls a window function.
bool lists_window(std::string_view list) {
    std::string_view rest = list;
    for (std::size_t at = rest.find("OVER"); at != std::string_view::npos;
         at = rest.find("OVER", at + 4)) {
        std::size_t after = at + 4;
        if (after < rest.size() && rest[after] == ' ') ++after;
        // A space before and a parenthesis after are both required: `SUM(X) OVER (` counts, while
        // the OVER inside `TURNOVER` does not. A rejected match only moves the search on by four
        // bytes.
        if (at > 0 && rest[at - 1] == ' ' && after < rest.size() && rest[after] == '(') return true;
    }
    return false;
}

// Expects that a set operation was already found, which is why EXCEPT can be the fallback without
// a test. UNION ALL must be tried before UNION, whose pattern matches it too. A statement mixing
// operations shows the first in this order of tests, not the first in its text.
void explain_set_operation(std::string_view upper, Lines& lines) {
    const char* name = contains(upper, " UNION ALL ")   ? "UNION ALL"
                       : contains(upper, " UNION ")     ? "UNION"
                       : contains(upper, " INTERSECT ") ? "INTERSECT"
                                                        : "EXCEPT";
    lines.push_back(std::string("Set Operation: ") + name);
    lines.push_back("  -> Seq Scan (left query)");
    lines.push_back("  -> Seq Scan (right query)");
    if (contains(upper, " ORDER BY ")) lines.push_back("  -> Sort");
}

// The WHERE condition of a statement holding one.
std::string_view where_condition(std::string_view statement, std::string_view upper) {
    // Callers must have checked for ` WHERE `: if it were absent, npos + 7 would wrap to 6 and cut
    // the text at a meaningless place.
    const std::size_t where = upper.find(" WHERE ");
    std::string_view condition = statement.substr(where + 7);
    const std::string cond_upper = to_upper_ascii(condition);
    std::size_t end = condition.size();
    for (const std::string_view stop :
         {" ORDER BY", " GROUP BY", " HAVING", " LIMIT", " OFFSET", ";"}) {
        // The nearest stop wins: `a > 1 ORDER BY b LIMIT 5` ends before ORDER BY. A stop not found
        // gives npos, the largest value, and so never shortens the condition.
        end = std::min(end, cond_upper.find(stop));
    }
    return trim(condition.substr(0, end));
}

std::string filter_line(std::string_view condition) {
    // A condition of exactly 80 bytes is shown whole; one of 81 is cut to at most 77 and given
    // dots.
    if (condition.size() <= kFilterBytes) return "  Filter: " + std::string(condition);
    return "  Filter: " + std::string(truncate_utf8(condition, kFilterCut)) + "...";
}

// The joins' plan when the FROM list joins stored tables: where each condition runs. Under a
// LIMIT that the join itself stops at (nothing sorted, grouped or deduplicated first), the
// join is drawn under a Limit node, as it makes only the rows the limit takes.
std::optional<Lines> join_plan(Engine& engine, std::string_view statement) {
    const auto select = parse_select(statement);
    // With no result here, explain_select falls back to drawing joins from keywords.
    if (!select || select->from.empty()) return std::nullopt;
    std::optional<Lines> joined = explain_join_lines(engine, select->from, select->where);
    if (!joined || rows_needed(*select) == kEveryRow) return joined;
    Lines limited = {"Limit"};
    for (std::size_t k = 0; k < joined->size(); ++k) {
        // Both prefixes are five characters wide, so the join's lines keep their indentation
        // relative to each other.
        limited.push_back((k == 0 ? "  -> " : "     ") + (*joined)[k]);
    }
    return limited;
}

// Whether the statement's LIMIT is drawn by its join plan already.
bool limit_drawn(const std::optional<Lines>& joined) {
    // Recognizes the line join_plan puts first, so the two texts must stay the same.
    return joined && !joined->empty() && joined->front() == "Limit";
}

// Takes the first lines from the joins' plan if there is one, else from JOIN keywords, a condition
// that is never true, or a plain scan, in that order. Further nodes are then appended by keyword,
// each test independent of the rest of the tree.
void explain_select(Engine& engine, std::string_view statement, std::string_view upper,
                    Plan& plan) {
    Lines& lines = plan.lines;
    const auto from = find_select_from(statement);
    std::string table = "?";
    if (from) {
        table = word_at(statement, *from + 6, ";");
        // Kept before the schema is removed below, so the probe reads `s.v` as written while the
        // store is searched for `v`. A word with a parenthesis is a call or a subquery, not a name
        // that could be probed.
        if (table.find('(') == std::string::npos) plan.unknown_relation = table;
        if (const auto dot = table.find('.'); dot != std::string::npos)
            table = table.substr(dot + 1);
    }
    const TableDef* def = from ? find_table(engine, table) : nullptr;
    if (def != nullptr) plan.unknown_relation.reset();
    const std::optional<Lines> joined = join_plan(engine, statement);
    // Joins are excluded first, and the test for WHERE must come before where_condition, which
    // relies on it.
    const bool never = !joined && contains(upper, " WHERE ") && !contains(upper, " JOIN ") &&
                       never_true_once(engine, where_condition(statement, upper));
    if (joined) {
        lines.insert(lines.end(), joined->begin(), joined->end());
        plan.unknown_relation.reset();
    } else if (contains(upper, " JOIN ")) {
        // One label stands for the whole statement: with both a left and a right join, Left Join
        // is shown, as it is tested first.
        const char* type =
            contains(upper, "LEFT JOIN") || contains(upper, "LEFT OUTER JOIN")     ? "Left Join"
            : contains(upper, "RIGHT JOIN") || contains(upper, "RIGHT OUTER JOIN") ? "Right Join"
            : contains(upper, "FULL OUTER JOIN") || contains(upper, "FULL JOIN") ? "Full Outer Join"
            : contains(upper, "CROSS JOIN")                                      ? "Cross Join"
                                                                                 : "Inner Join";
        // Only the first table's size counts: 1,000 rows still give a nested loop, 1,001 a hash
        // join. The string_view makes this a comparison of text rather than of pointers.
        const bool hash = std::string_view(type) == "Inner Join" && def != nullptr &&
                          def->live_rows > kHashJoinRows;
        lines.push_back(std::string(hash ? "Hash Join (Bloom)" : "Nested Loop") + " " + type);
        std::size_t joins = 0;
        for (std::size_t at = upper.find(" JOIN "); at != std::string_view::npos;
             at = upper.find(" JOIN ", at + 1))
            ++joins;
        // Each JOIN adds one table to the first, so two of them are shown as 3 tables.
        lines.push_back("  -> Seq Scan on " + table + " (" + std::to_string(joins + 1) +
                        " tables)");
        if (contains(upper, " ON ")) lines.push_back("  -> Join Condition (ON clause)");
    } else if (never) {
        // Decided before any row is read: PostgreSQL's one-time filter over no scan at all.
        lines.push_back("Result");
        lines.push_back("  One-Time Filter: false");
    } else if (def != nullptr) {
        lines.push_back("Seq Scan on " + table + " (rows: " + std::to_string(def->live_rows) + ")");
    } else {
        lines.push_back("Seq Scan on " + table);
    }
    // Skipped for the joins' plan, which places the conditions itself, and for a one-time filter,
    // which replaces the condition.
    if (!joined && !never && contains(upper, " WHERE ")) {
        lines.push_back(filter_line(where_condition(statement, upper)));
    }
    const std::string blanked = select_list_keys(upper, from);
    const bool window = lists_window(blanked);
    if (window) {
        lines.push_back("  -> WindowAgg");
        if (contains(blanked, "PARTITION BY")) lines.push_back("     Partition By present");
    }
    if (contains(upper, " GROUP BY ")) {
        lines.push_back("  -> GroupAggregate");
        if (contains(upper, " HAVING ")) lines.push_back("     Having filter present");
    } else if (!window) {
        // Left out when a window is present, so that `SUM(X) OVER (...)` is not drawn as an
        // aggregate as well. The break keeps it to one line however many calls the list holds.
        for (const std::string_view call : {"COUNT(", "SUM(", "AVG(", "MIN(", "MAX("}) {
            if (contains(blanked, call)) {
                lines.push_back("  -> Aggregate");
                break;
            }
        }
    }
    if (contains(upper, " ORDER BY ")) lines.push_back("  -> Sort");
    if ((contains(upper, " LIMIT ") || contains(upper, " OFFSET ")) && !limit_drawn(joined)) {
        lines.push_back("  -> Limit");
    }
    if (contains(upper, "SELECT DISTINCT")) lines.push_back("  -> Unique");
    // The figure is columns times live rows times 0.01, for the first table only: 5 columns and
    // 200 rows give 0.00..10.00. A never-true condition reads no rows and so gets no cost.
    if (def != nullptr && !never) {
        const double cost =
            static_cast<double>(def->columns.size()) * static_cast<double>(def->live_rows) * 0.01;
        lines.push_back("  Cost: 0.00.." + two_decimals(cost));
    }
}

void explain_insert(const Engine& engine, std::string_view statement, std::string_view upper,
                    Plan& plan) {
    Lines& lines = plan.lines;
    const std::size_t into = upper.find("INTO ");
    std::string table = "?";
    if (into != std::string_view::npos) {
        const std::string_view rest = statement.substr(into + 5);
        // The parenthesis ends the name too, so `INTO t(a)` gives `t`. With none of these bytes
        // left, the whole rest is the name.
        table = std::string(rest.substr(0, rest.find_first_of(" \t\n\r(")));
    }
    // Tested before ON CONFLICT, so an INSERT from a SELECT is drawn with its subquery even when
    // it has both.
    if (contains(upper, " SELECT ")) {
        lines.push_back("Insert on " + table);
        lines.push_back("  -> Subquery Scan");
    } else if (contains(upper, " ON CONFLICT ")) {
        lines.push_back("Insert on " + table + " (with ON CONFLICT)");
    } else {
        lines.push_back("Insert on " + table);
    }
    if (const TableDef* def = find_table(engine, table)) {
        lines.push_back("  Target rows: " + std::to_string(def->live_rows));
    } else {
        plan.unknown_relation = table;
    }
}

void explain_update_delete(const Engine& engine, std::string_view statement, std::string_view upper,
                           bool update, Plan& plan) {
    Lines& lines = plan.lines;
    std::string table = "?";
    // The name starts after the 7 bytes of `UPDATE `, so at least 8 are needed for there to be
    // one; otherwise `?` remains and is not probed.
    if (update && statement.size() >= 8) {
        table = word_at(statement, 7, "");
    } else if (!update) {
        const std::size_t from = upper.find(" FROM ");
        if (from != std::string_view::npos) table = word_at(statement, from + 6, "");
    }
    lines.push_back(std::string(update ? "Update on " : "Delete on ") + table);
    lines.push_back(contains(upper, " WHERE ") ? "  -> Seq Scan (with filter)"
                                               : "  -> Seq Scan (full table)");
    if (const TableDef* def = find_table(engine, table)) {
        lines.push_back("  Target rows: " + std::to_string(def->live_rows));
    } else {
        plan.unknown_relation = table;
    }
}

void explain_analyze(Engine& engine, std::string_view statement, Lines& lines) {
    const auto started = std::chrono::steady_clock::now();
    const QueryResult run = run_nested_statement(engine, statement);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    lines.emplace_back();
    // A failed run becomes a line under the plan, and EXPLAIN itself still succeeds.
    if (!run.ok) {
        lines.push_back("ERROR: " + run.message);
        return;
    }
    // A statement that returns rows is counted by them, any other by the rows it affected.
    const std::uint64_t rows = run.has_rows ? run.rows.size() : run.affected;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "Actual rows: %llu, Execution time: %.3f ms",
                  static_cast<unsigned long long>(rows), ms);
    lines.emplace_back(buffer);
}

}  // namespace

QueryResult explain_statement(Engine& engine, std::string_view text) {
    // Drops the 8 bytes of `EXPLAIN `; the minimum keeps substr from throwing on a shorter text.
    std::string_view statement =
        strip_trailing_semicolons(trim(text.substr(std::min<std::size_t>(8, text.size()))));
    bool analyze = false;
    if (istarts_with_ascii(statement, "ANALYZE ") || istarts_with_ascii(statement, "ANALYSE ")) {
        analyze = true;
        statement = trim(statement.substr(8));
    }
    const std::string upper = to_upper_ascii(statement);
    Plan plan;
    Lines& lines = plan.lines;
    if (starts_with(upper, "SELECT")) {
        if (find_set_operation(statement)) {
            explain_set_operation(upper, lines);
        } else {
            explain_select(engine, statement, upper, plan);
        }
    } else if (starts_with(upper, "INSERT")) {
        explain_insert(engine, statement, upper, plan);
    } else if (starts_with(upper, "UPDATE") || starts_with(upper, "DELETE")) {
        explain_update_delete(engine, statement, upper, starts_with(upper, "UPDATE"), plan);
    } else if (starts_with(upper, "WITH ")) {
        lines = {"CTE Scan", "  -> Materialize CTE definitions", "  -> Execute main query"};
    } else {
        lines.push_back("Utility: " + std::string(truncate_utf8(statement, kUtilityBytes)));
    }
    // Must stay ahead of the ANALYZE run, so that a relation known to be missing is answered with
    // its own error and nothing is executed.
    if (std::optional<QueryResult> missing = missing_relation(engine, plan)) return *missing;
    if (analyze) explain_analyze(engine, statement, lines);
    std::vector<ResultRow> rows;
    for (auto& line : lines) rows.push_back({std::move(line)});
    QueryResult result =
        QueryResult::rowset({{"QUERY PLAN", 25, ValueType::Text}}, std::move(rows));
    // Counts the plan's lines, not the statement's rows: a plan of four lines answers `EXPLAIN 4`.
    result.message = "EXPLAIN " + std::to_string(result.rows.size());
    return result;
}

}  // namespace kivdb
