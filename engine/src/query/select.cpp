// SELECT: the statement route's entry into the SELECT executor. Shortcuts answer first and
// leave no trace; every other SELECT is sampled into the session history, and hierarchical
// and PIVOT / UNPIVOT statements go to their own executors however they arrive.
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "query/engine_relations.h"
#include "query/pivot.h"
#include "query/query_handlers.h"
#include "query/select_dispatch.h"
#include "query/select_parse.h"
#include "query/select_shortcuts.h"
#include "query/select_spelling.h"
#include "schema/privileges.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The SELECT privilege on the table the FROM clause begins with (PIVOT and UNPIVOT included).
std::optional<QueryResult> check_select_privilege(const Engine& engine, std::string_view text) {
    // The administrator may read everything: no parse for the common case.
    if (engine.current_user == "admin") return std::nullopt;
    const auto stmt = parse_select(text);
    if (!stmt || stmt->from.empty()) return std::nullopt;
    const std::vector<std::string_view> words = split_words(stmt->from);
    if (words.empty()) return std::nullopt;
    const auto name = read_name_reference(words.front());
    if (!name || name->empty()) return std::nullopt;
    return check_table_privilege(engine, name->back(), "SELECT");
}

// A SELECT the executor could not read answers PostgreSQL's syntax error when one of its
// clause words is misspelt, rather than the name error the misspelling led to.
QueryResult with_misspelling_named(QueryResult result, std::string_view text) {
    if (result.ok) return result;
    const std::optional<std::string> token = misspelt_select_token(text);
    if (!token) return result;
    if (token->empty()) return QueryResult::error("syntax error at end of input", "42601");
    return QueryResult::error("syntax error at or near \"" + *token + "\"", "42601");
}

}  // namespace

QueryResult execute_select(Engine& engine, std::string_view text) {
    if (auto refused = check_select_privilege(engine, text)) return std::move(*refused);
    if (auto answered = try_select_shortcut(engine, text)) return std::move(*answered);
    record_ash_sample(engine, text);
    if (!find_top_level_keyword(text, "CONNECT BY").empty())
        return execute_connect_by(engine, text);
    if (has_pivot_clause(text)) return execute_pivot_select(engine, text);
    return with_misspelling_named(run_select_statement(engine, text), text);
}

}  // namespace kivdb
