// WITH queries: each CTE is materialised, in order, as a statement-local relation that the
// CTEs after it and the main statement read by name; a recursive CTE iterates until a pass
// adds nothing, within fixed bounds. The relations go when the statement ends.
#include <cctype>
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
    bool recursive = false;  // the body reads the CTE itself
    std::string anchor;
    std::string step;
    bool union_all = false;
};

// Whether the word ending at `end` of `keys` is `word`.
bool word_ends_at(std::string_view keys, std::size_t end, std::string_view word) {
    if (end < word.size() || keys.substr(end - word.size(), word.size()) != word) return false;
    const std::size_t start = end - word.size();
    return start == 0 || !(std::isalnum(static_cast<unsigned char>(keys[start - 1])) != 0 ||
                           keys[start - 1] == '_');
}

// Whether the name at `at` of `keys` (upper-cased, literals blanked) stands where a FROM item
// does: after FROM or JOIN, or after a comma of a FROM list. A column qualifier (`r.n`) or a
// column of the same name is not a reference to the CTE.
bool is_from_item(std::string_view keys, std::size_t at, std::size_t length) {
    const std::size_t after = keys.find_first_not_of(" \t\r\n", at + length);
    if (after != std::string_view::npos && keys[after] == '.') return false;
    const std::size_t before = keys.find_last_not_of(" \t\r\n", at == 0 ? 0 : at - 1);
    if (at == 0 || before == std::string_view::npos) return false;
    if (word_ends_at(keys, before + 1, "FROM") || word_ends_at(keys, before + 1, "JOIN")) {
        return true;
    }
    if (keys[before] != ',') return false;
    const std::string_view head = keys.substr(0, before);
    const std::size_t from = head.rfind("FROM");
    for (std::string_view clause : {"SELECT", "WHERE", "GROUP", "HAVING", "ORDER", " ON "}) {
        const std::size_t other = head.rfind(clause);
        if (other != std::string_view::npos && (from == std::string_view::npos || other > from)) {
            return false;
        }
    }
    return from != std::string_view::npos;
}

// How often `keys` reads the CTE named `upper_name` as a FROM item.
std::size_t references_to(std::string_view keys, const std::string& upper_name) {
    std::size_t count = 0;
    for (std::optional<std::size_t> at = find_word(keys, upper_name); at;
         at = find_word(keys, upper_name, *at + upper_name.size())) {
        if (is_from_item(keys, *at, upper_name.size())) ++count;
    }
    return count;
}

Error recursive_reference_error(const std::string& name, std::string_view where) {
    return Error{"recursive reference to query \"" + name + "\" must not appear " +
                 std::string(where)};
}

// The parts of a recursive CTE's body, nothing when it does not read itself, or the error of a
// self-reference the iteration cannot run: the anchor must not read the CTE and the recursive
// part may read it once only.
Result<RecursiveParts> recursive_parts(const CteDefinition& cte) {
    const std::string keys = recognition_copy(cte.body);
    const std::string name = to_upper_ascii(cte.name);
    const auto unions = find_top_level_keyword(keys, "UNION");
    if (unions.empty()) return RecursiveParts{};
    const std::size_t at = unions.back();
    RecursiveParts parts;
    std::size_t after = at + 5;
    if (const auto all = match_leading_words(std::string_view(keys).substr(after), {"ALL"})) {
        parts.union_all = true;
        after += *all;
    }
    const std::string_view anchor_keys = std::string_view(keys).substr(0, at);
    const std::size_t step_references = references_to(keys.substr(after), name);
    if (references_to(anchor_keys, name) > 0) {
        return recursive_reference_error(cte.name, "within its non-recursive term");
    }
    if (!find_word(keys.substr(after), name)) return RecursiveParts{};
    if (step_references > 1) {
        return recursive_reference_error(cte.name, "more than once");
    }
    parts.anchor = std::string(trim(std::string_view(cte.body).substr(0, at)));
    parts.step = std::string(trim(std::string_view(cte.body).substr(after)));
    parts.recursive = true;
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
        engine.statement().relations.renew(rel);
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
    engine.statement().relations.renew(rel);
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
        Result<RecursiveParts> parts = stmt->recursive ? recursive_parts(cte) : RecursiveParts{};
        if (!parts) return QueryResult::error(parts.error(), "42P19");
        QueryResult made = parts->recursive ? materialise_recursive(engine, cte, *parts)
                                            : materialise_plain(engine, cte);
        if (!made.ok) return made;
    }
    return run_nested_statement(engine, stmt->main);
}

}  // namespace kivdb
