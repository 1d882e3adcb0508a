// The row statements as the dispatch table reaches them: a target that is a simple view is
// redirected to its base table, its columns named by the base table's, then the table's
// executor runs.
#include "dml/view_dml.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/error_fields.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/delete.h"
#include "dml/dml_handlers.h"
#include "dml/insert.h"
#include "dml/insert_statement.h"
#include "dml/update.h"
#include "dml/view_columns.h"
#include "query/select_parse.h"
#include "state/engine.h"

namespace kivdb {

namespace {

struct TargetName {
    std::size_t start = 0;
    std::size_t length = 0;
};

std::size_t skip_white_space(std::string_view text, std::size_t i) {
    while (i < text.size() && whitespace_length_at(text, i) > 0) i += whitespace_length_at(text, i);
    return i;
}

// Where the statement names its target table; literals and comments are never searched.
std::optional<TargetName> locate_target(std::string_view text, std::string_view keyword) {
    const std::string keys = recognition_copy(text);
    std::optional<std::size_t> after;
    std::string_view stops;
    if (keyword == "INSERT") {
        if (auto into = find_word(keys, "INTO")) after = *into + 4;
        stops = "(";
    } else if (keyword == "UPDATE") {
        if (starts_with_words(keys, "UPDATE")) after = keys.find("UPDATE") + 6;
    } else if (keyword == "DELETE") {
        if (auto from = find_word(keys, "FROM")) after = *from + 4;
        stops = ";";
    }
    if (!after) return std::nullopt;
    const std::size_t start = skip_white_space(text, *after);
    const std::string_view name = name_until(text, start, stops);
    if (name.empty()) return std::nullopt;
    return TargetName{start, name.size()};
}

// The words that may follow a target that has no alias.
constexpr std::array<std::string_view, 8> kWordsAfterTarget = {
    "SET", "WHERE", "RETURNING", "VALUES", "SELECT", "DEFAULT", "OVERRIDING", "USING"};

// The statement's texts past its target: where the target's name ends, and the optional alias
// that follows it.
struct TargetTail {
    std::size_t end = 0;                  // just past the target's name
    std::vector<std::string> qualifiers;  // the names the statement may qualify columns by
};

TargetTail target_tail(std::string_view text, const TargetName& target) {
    TargetTail tail;
    tail.end = target.start + target.length;
    const std::string_view written = text.substr(target.start, target.length);
    tail.qualifiers.push_back(read_qualified_name(written).name);
    const std::string keys = recognition_copy(text);
    std::size_t i = skip_white_space(text, tail.end);
    if (starts_with_words(std::string_view(keys).substr(i), "AS")) {
        i = skip_white_space(text, i + 2);
    }
    const std::string_view alias = name_until(text, i, "(;");
    const std::string upper = to_upper_ascii(alias);
    if (!alias.empty() && std::find(kWordsAfterTarget.begin(), kWordsAfterTarget.end(), upper) ==
                              kWordsAfterTarget.end()) {
        tail.qualifiers.push_back(read_sql_name(alias));
    }
    return tail;
}

QueryResult unknown_column(std::string_view column, std::string_view view) {
    return QueryResult::error("column \"" + std::string(column) + "\" of relation \"" +
                                  std::string(view) + "\" does not exist",
                              "42703");
}

QueryResult computed_column(std::string_view verb, std::string_view column, std::string_view view) {
    return QueryResult::error(
        with_detail("cannot " + std::string(verb) + " column \"" + std::string(column) +
                        "\" of view \"" + std::string(view) + "\"",
                    "View columns that are not columns of their base relation are not updatable."),
        "0A000");
}

// The base column a write names through the view, or the refusal.
std::variant<std::string, QueryResult> written_column(const std::vector<ViewColumn>& columns,
                                                      std::string_view name, std::string_view verb,
                                                      std::string_view view) {
    const ViewColumn* column = find_view_column(columns, name);
    if (column == nullptr) return unknown_column(name, view);
    if (!column->base) return computed_column(verb, column->name, view);
    return as_identifier(*column->base);
}

// The columns of an INSERT without a column list: the view's, up to the first computed one.
std::string default_insert_columns(const std::vector<ViewColumn>& columns) {
    std::string list;
    for (const ViewColumn& column : columns) {
        if (!column.base) break;
        list += (list.empty() ? "" : ", ") + as_identifier(*column.base);
    }
    return list;
}

// Where the statement's RETURNING list begins (after the keyword), or nothing.
std::optional<std::size_t> returning_start(std::string_view text) {
    const std::optional<std::size_t> at =
        find_top_level_keyword(recognition_copy(text), "RETURNING", 0);
    if (!at) return std::nullopt;
    return *at + 9;
}

// `text` up to its RETURNING list, and that list over the base relation.
std::variant<std::string, QueryResult> with_base_returning(
    std::string text, const std::vector<ViewColumn>& columns,
    const std::vector<std::string>& qualifiers) {
    const std::optional<std::size_t> at = returning_start(text);
    if (!at) return text;
    const std::string_view list =
        strip_trailing_semicolons(trim(std::string_view(text).substr(*at)));
    Result<std::string> mapped = returning_in_base_terms(list, columns, qualifiers);
    if (!mapped) return QueryResult::error(mapped.error());
    return text.substr(0, *at) + " " + *mapped;
}

std::variant<std::string, QueryResult> insert_in_base_terms(
    std::string_view text, const TargetName& target, const std::string& base,
    const std::vector<ViewColumn>& columns) {
    const Result<InsertStatement> stmt = parse_insert(text);
    if (!stmt) return QueryResult::error(stmt.error());
    const std::string view = read_qualified_name(text.substr(target.start, target.length)).name;
    std::size_t rest = target.start + target.length;
    std::string list;
    if (!stmt->columns.empty()) {
        const std::size_t open = text.find('(', rest);
        rest = find_matching_paren_from(text, open).value_or(text.size() - 1) + 1;
        for (const std::string& name : stmt->columns) {
            auto column = written_column(columns, name, "insert into", view);
            if (auto* refusal = std::get_if<QueryResult>(&column)) return std::move(*refusal);
            list += (list.empty() ? "" : ", ") + std::get<std::string>(column);
        }
    } else if (stmt->form != InsertForm::DefaultValues) {
        list = default_insert_columns(columns);
    }
    std::string rewritten = std::string(text.substr(0, target.start)) + base;
    if (!list.empty()) rewritten += " (" + list + ")";
    rewritten += std::string(text.substr(rest));
    return with_base_returning(std::move(rewritten), columns, {view});
}

// The clause from `keyword` (top level, after `from`) up to the first of `ends`; nothing when
// the statement has no such clause.
struct ClauseSpan {
    std::size_t start = 0;  // just past the keyword
    std::size_t end = 0;
};
std::optional<ClauseSpan> clause_span(std::string_view text, std::string_view keyword,
                                      std::size_t from,
                                      std::initializer_list<std::string_view> ends) {
    const std::string keys = recognition_copy(text);
    const std::optional<std::size_t> at = find_top_level_keyword(keys, keyword, from);
    if (!at) return std::nullopt;
    ClauseSpan span{*at + keyword.size(), text.size()};
    for (std::string_view end : ends) {
        if (auto next = find_top_level_keyword(keys, end, span.start)) {
            span.end = std::min(span.end, *next);
        }
    }
    return span;
}

// UPDATE and DELETE: the SET targets named by their base columns, the assigned values and the
// WHERE condition in base terms.
std::variant<std::string, QueryResult> change_in_base_terms(
    std::string_view text, std::string_view keyword, const TargetName& target,
    const std::string& base, const std::vector<ViewColumn>& columns) {
    const TargetTail tail = target_tail(text, target);
    const std::string& view = tail.qualifiers.front();
    std::string out = std::string(text.substr(0, target.start)) + base;
    std::size_t copied = tail.end;
    if (keyword == "UPDATE") {
        const auto set = clause_span(text, "SET", tail.end, {"FROM", "WHERE", "RETURNING"});
        if (set) {
            const Result<Assignments> assignments =
                parse_assignments(text.substr(set->start, set->end - set->start));
            if (!assignments) return QueryResult::error(assignments.error());
            std::string list;
            for (const auto& [name, value] : *assignments) {
                auto column = written_column(columns, name, "update", view);
                if (auto* refusal = std::get_if<QueryResult>(&column)) return std::move(*refusal);
                list += (list.empty() ? "" : ", ") + std::get<std::string>(column) + " = " +
                        in_base_terms(value, columns, tail.qualifiers);
            }
            out += std::string(text.substr(copied, set->start - copied)) + " " + list +
                   (set->end < text.size() ? " " : "");
            copied = set->end;
        }
    }
    if (const auto where = clause_span(text, "WHERE", copied, {"RETURNING"})) {
        const std::string_view condition =
            trim(text.substr(where->start, where->end - where->start));
        out += std::string(text.substr(copied, where->start - copied)) + " " +
               in_base_terms(condition, columns, tail.qualifiers) +
               (where->end < text.size() ? " " : "");
        copied = where->end;
    }
    out += std::string(text.substr(copied));
    return with_base_returning(std::move(out), columns, tail.qualifiers);
}

// The statement with `condition` joined by AND to its top-level WHERE (added when it has
// none), before any RETURNING.
std::string add_condition(std::string_view text, const std::string& condition) {
    const std::string_view stmt = tidy_statement(text);
    const std::string masked = recognition_copy(stmt);
    const std::optional<std::size_t> returning = find_top_level_keyword(masked, "RETURNING", 0);
    const std::size_t end = returning.value_or(stmt.size());
    const std::string tail = end < stmt.size() ? " " + std::string(stmt.substr(end)) : "";
    const std::optional<std::size_t> where = find_top_level_keyword(masked, "WHERE", 0);
    if (!where || *where > end) {
        return std::string(trim_end(stmt.substr(0, end))) + " WHERE (" + condition + ")" + tail;
    }
    const std::size_t own = *where + 5;
    return std::string(stmt.substr(0, *where)) + "WHERE (" + condition + ") AND (" +
           std::string(trim(stmt.substr(own, end - own))) + ")" + tail;
}

// One step down: the statement on the view put on the view's base relation, with the view's
// WHERE joined to an UPDATE's or DELETE's own. Nothing when the target is no simple view.
std::optional<std::variant<std::string, QueryResult>> one_level_down(const Engine& engine,
                                                                     std::string_view text,
                                                                     std::string_view keyword) {
    const std::optional<TargetName> target = locate_target(text, keyword);
    if (!target) return std::nullopt;
    const std::string_view name = text.substr(target->start, target->length);
    if (find_table_index(engine.store(), name)) return std::nullopt;
    const ViewDef* view = engine.views.find(name);
    if (view == nullptr || !view->base_table) return std::nullopt;
    Result<std::vector<ViewColumn>> columns = view_columns(engine, *view);
    if (!columns) return std::nullopt;
    auto rewritten =
        keyword == "INSERT"
            ? insert_in_base_terms(text, *target, *view->base_table, *columns)
            : change_in_base_terms(text, keyword, *target, *view->base_table, *columns);
    auto* statement = std::get_if<std::string>(&rewritten);
    if (statement == nullptr || keyword == "INSERT") return rewritten;
    if (auto select = parse_select(view->query); select && !select->where.empty()) {
        *statement = add_condition(*statement, select->where);
    }
    return rewritten;
}

template <QueryResult (*Execute)(Engine&, std::string_view)>
QueryResult run_through_view(Engine& engine, std::string_view text, std::string_view keyword) {
    std::variant<std::string, QueryResult> rewritten = rewrite_view_target(engine, text, keyword);
    if (auto* refusal = std::get_if<QueryResult>(&rewritten)) return std::move(*refusal);
    return Execute(engine, std::get<std::string>(rewritten));
}

}  // namespace

std::variant<std::string, QueryResult> rewrite_view_target(const Engine& engine,
                                                           std::string_view text,
                                                           std::string_view keyword) {
    std::string current(text);
    // A chain of views is followed one view at a time, each at most once.
    std::unordered_set<std::string> seen;
    while (true) {
        const std::optional<TargetName> target = locate_target(current, keyword);
        if (!target) return current;
        const std::string name =
            view_key(std::string_view(current).substr(target->start, target->length));
        if (!seen.insert(name).second) return current;
        auto lower = one_level_down(engine, current, keyword);
        if (!lower) return current;
        if (auto* refusal = std::get_if<QueryResult>(&*lower)) return std::move(*refusal);
        current = std::move(std::get<std::string>(*lower));
    }
}

QueryResult insert_via_view(Engine& engine, std::string_view text) {
    return run_through_view<exec_insert>(engine, text, "INSERT");
}

QueryResult update_via_view(Engine& engine, std::string_view text) {
    return run_through_view<exec_update>(engine, text, "UPDATE");
}

QueryResult delete_via_view(Engine& engine, std::string_view text) {
    return run_through_view<exec_delete>(engine, text, "DELETE");
}

}  // namespace kivdb
