// WITH queries: each CTE is materialised, in order, as a statement-local relation that the
// CTEs after it and the main statement read by name; a recursive CTE iterates until a pass
// adds nothing, within fixed bounds. The relations go when the statement ends.
#include <unordered_set>

#include "core/keywords.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "query/query_handlers.h"
#include "query/result_rows.h"
#include "query/select_parse.h"
#include "query/with_parse.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

constexpr std::size_t kMaxRecursivePasses = 100'000;
constexpr std::size_t kMaxRecursiveRows = 1'000'000;

// Removes the relations a statement added, on every way out.
class RelationScope {
  public:
    explicit RelationScope(Engine& engine)
        : engine_(engine), mark_(engine.statement().relations.size()) {}
    ~RelationScope() { engine_.statement().relations.pop_to(mark_); }
    RelationScope(const RelationScope&) = delete;
    RelationScope& operator=(const RelationScope&) = delete;

  private:
    Engine& engine_;
    std::size_t mark_;
};

QueryResult cte_error(const std::string& name, std::string_view what) {
    return QueryResult::error("CTE '" + name + "': " + std::string(what));
}

void append_rows(StatementRelation& rel, const std::vector<ResultRow>& rows) {
    for (const auto& row : rows) rel.rows.push_back(result_row_values(row, rel.columns));
}

bool names_table(const Engine& engine, const std::string& name) {
    return find_table_index(engine.store(), name).has_value();
}

// The anchor and the recursive part of a recursive CTE body: the body cut at its last
// top-level UNION [ALL] when the part after it reads the CTE itself.
struct RecursiveParts {
    std::string anchor;
    std::string step;
    bool union_all = false;
};

std::optional<RecursiveParts> recursive_parts(const CteDefinition& cte) {
    const std::string keys = recognition_copy(cte.body);
    const auto unions = find_top_level_keyword(keys, "UNION");
    if (unions.empty()) return std::nullopt;
    const std::size_t at = unions.back();
    RecursiveParts parts;
    std::size_t after = at + 5;
    if (const auto all = match_leading_words(std::string_view(keys).substr(after), {"ALL"})) {
        parts.union_all = true;
        after += *all;
    }
    const std::string step_keys = keys.substr(after);
    if (!find_word(step_keys, to_upper_ascii(cte.name))) return std::nullopt;
    parts.anchor = std::string(trim(std::string_view(cte.body).substr(0, at)));
    parts.step = std::string(trim(std::string_view(cte.body).substr(after)));
    return parts;
}

// The names a column list gives the first columns; more names than columns is refused.
Status name_columns(const CteDefinition& cte, std::vector<ResultColumn>& columns) {
    if (cte.columns.size() > columns.size()) {
        return Error{"WITH query \"" + cte.name + "\" has " + std::to_string(columns.size()) +
                     " columns available but " + std::to_string(cte.columns.size()) +
                     " columns specified"};
    }
    for (std::size_t i = 0; i < cte.columns.size(); ++i) columns[i].name = cte.columns[i];
    return ok_status();
}

QueryResult materialise_plain(Engine& engine, const CteDefinition& cte) {
    if (names_table(engine, cte.name))
        return cte_error(cte.name, "name conflicts with existing table");
    const QueryResult r = run_nested_statement(engine, cte.body);
    if (!r.ok) return cte_error(cte.name, r.message);
    if (r.columns.empty()) return cte_error(cte.name, "query returned no columns");
    std::vector<ResultColumn> columns = r.columns;
    if (Status named = name_columns(cte, columns); !named) {
        return QueryResult::error(named.error(), "42P10");
    }
    StatementRelation rel{cte.name, std::move(columns), {}};
    append_rows(rel, r.rows);
    engine.statement().relations.push(std::move(rel));
    return QueryResult::command("CTE");
}

// Each pass reads only the rows the previous pass added; UNION drops rows already produced,
// so a cycle ends; UNION ALL keeps them. Exceeding a bound fails the statement.
QueryResult materialise_recursive(Engine& engine, const CteDefinition& cte,
                                  const RecursiveParts& parts) {
    if (names_table(engine, cte.name)) return cte_error(cte.name, "failed to create temp table");
    const QueryResult anchor = run_nested_statement(engine, parts.anchor);
    if (!anchor.ok) {
        return QueryResult::error("CTE '" + cte.name + "' anchor: " + anchor.message);
    }
    if (anchor.columns.empty()) return cte_error(cte.name, "anchor returned no columns");
    std::vector<ResultColumn> columns = anchor.columns;
    if (Status named = name_columns(cte, columns); !named) {
        return QueryResult::error(named.error(), "42P10");
    }
    std::unordered_set<std::string> seen;
    std::vector<ResultRow> all;
    std::vector<ResultRow> working;
    auto take = [&](std::vector<ResultRow>& rows) {
        std::vector<ResultRow> added;
        for (auto& row : rows) {
            if (!parts.union_all && !seen.insert(result_row_key(row, columns)).second) continue;
            added.push_back(std::move(row));
        }
        return added;
    };
    std::vector<ResultRow> anchor_rows = anchor.rows;
    working = take(anchor_rows);
    all = working;
    StatementRelation& rel = engine.statement().relations.push({cte.name, columns, {}});
    for (std::size_t pass = 1; !working.empty(); ++pass) {
        if (pass > kMaxRecursivePasses) {
            return cte_error(cte.name, "recursion exceeded 100000 iterations");
        }
        rel.rows.clear();
        append_rows(rel, working);
        QueryResult step = run_nested_statement(engine, parts.step);
        if (!step.ok) return cte_error(cte.name, step.message);
        if (step.columns.size() != columns.size()) {
            return cte_error(cte.name, "recursive query column count mismatch (" +
                                           std::to_string(columns.size()) + " vs " +
                                           std::to_string(step.columns.size()) + ")");
        }
        working = take(step.rows);
        if (all.size() + working.size() > kMaxRecursiveRows) {
            return cte_error(cte.name, "recursion produced more than 1000000 rows");
        }
        all.insert(all.end(), working.begin(), working.end());
    }
    rel.rows.clear();
    append_rows(rel, all);
    return QueryResult::command("CTE");
}

}  // namespace

QueryResult execute_with_query(Engine& engine, std::string_view text) {
    auto stmt = parse_with_statement(text);
    if (!stmt) return QueryResult::error(stmt.error(), "42601");
    // Only the main statement may write; nothing runs before every body is known to read.
    for (const auto& cte : stmt->ctes) {
        if (!is_query_text(cte.body)) {
            return cte_error(cte.name, "a WITH query must be SELECT, VALUES or WITH ... SELECT");
        }
    }
    RelationScope scope(engine);
    for (const auto& cte : stmt->ctes) {
        const auto parts = stmt->recursive ? recursive_parts(cte) : std::nullopt;
        QueryResult made =
            parts ? materialise_recursive(engine, cte, *parts) : materialise_plain(engine, cte);
        if (!made.ok) return made;
    }
    return run_nested_statement(engine, stmt->main);
}

}  // namespace kivdb
