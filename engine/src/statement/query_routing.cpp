// Query routing of SELECT statements to set operations and SELECT.
#include "statement/query_routing.h"

#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "catalog_views/catalog_handlers.h"
#include "catalog_views/dictionary_views.h"
#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/query_handlers.h"
#include "query/with_parse.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// The one relation a SELECT reads: the name after its only FROM when nothing is joined to it
// and no subquery reads another; empty otherwise. Read from the statement's keys, where
// literals and comments are blanked.
std::string_view only_relation(std::string_view keys) {
    const std::optional<std::size_t> from = find_word(keys, "FROM");
    if (!from || find_word(keys, "FROM", *from + 4) || find_word(keys, "JOIN")) return {};
    const std::optional<std::size_t> select = find_word(keys, "SELECT");
    if (select && find_word(keys, "SELECT", *select + 6)) return {};
    std::string_view rest = trim_start(keys.substr(*from + 4));
    std::size_t end = 0;
    while (end < rest.size() && (is_word_byte(rest[end]) || rest[end] == '$')) ++end;
    const std::string_view name = rest.substr(0, end);
    const std::size_t comma = rest.find(',');
    const std::size_t bracket = rest.find_first_of(";(");
    if (comma != std::string_view::npos && (bracket == std::string_view::npos || comma < bracket)) {
        return {};
    }
    return name;
}

// A SELECT whose only relation is a labelled view (V$KIVGATE_EXTRACT, V$AQ_QUEUES, ...)
// answers with the view's label instead of "SELECT n".
QueryResult select_with_label(Engine& engine, const Statement& s) {
    QueryResult result = execute_select(engine, s.text);
    if (result.ok && s.keys.find('$') != std::string_view::npos) {
        const std::string_view label = performance_view_label(only_relation(s.keys));
        if (!label.empty()) result.message = std::string(label);
    }
    return result;
}

}  // namespace

QueryResult route_select(Engine& engine, const Statement& s) {
    if (const std::optional<SetOperation> operation = find_set_operation(s.text)) {
        return execute_set_operation(engine, s.text, *operation);
    }
    return select_with_label(engine, s);
}

QueryResult route_parenthesised_query(Engine& engine, const Statement& s) {
    if (const std::optional<SetOperation> operation = find_set_operation(s.text)) {
        return execute_set_operation(engine, s.text, *operation);
    }
    const std::string_view text = strip_trailing_semicolons(trim(s.text));
    const auto inner = strip_outer_parens(text);
    if (!inner || find_matching_paren(text) != text.size() - 1 || !is_query_text(*inner)) {
        return unsupported_statement(s.text);
    }
    return run_nested_statement(engine, *inner);
}

}  // namespace kivdb
