// The row statements as the dispatch table reaches them: a target that is a simple view is
// redirected to its base table, then the table's executor runs.
#include "dml/view_dml.h"

#include <unordered_set>
#include <vector>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/delete.h"
#include "dml/dml_handlers.h"
#include "dml/insert.h"
#include "dml/insert_statement.h"
#include "dml/update.h"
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

struct BaseTarget {
    std::string table;
    std::vector<std::string> conditions;  // the WHERE of each view passed through
};

// Follows simple views from `name` to a live table; nothing when `name` is a table itself or
// the chain ends anywhere else.
std::optional<BaseTarget> resolve_base(const Engine& engine, std::string_view name) {
    const TableStore& store = engine.store();
    if (find_table_index(store, name)) return std::nullopt;
    BaseTarget target;
    std::unordered_set<std::string> seen;
    std::string current(name);
    while (seen.insert(view_key(current)).second) {
        const ViewDef* view = engine.views.find(current);
        if (view == nullptr || !view->base_table) return std::nullopt;
        if (auto select = parse_select(view->query); select && !select->where.empty()) {
            target.conditions.push_back(select->where);
        }
        current = *view->base_table;
        if (find_table_index(store, current)) {
            target.table = current;
            return target;
        }
    }
    return std::nullopt;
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
        return std::string(trim_end(stmt.substr(0, end))) + " WHERE " + condition + tail;
    }
    const std::size_t own = *where + 5;
    return std::string(stmt.substr(0, *where)) + "WHERE " + condition + " AND (" +
           std::string(trim(stmt.substr(own, end - own))) + ")" + tail;
}

std::string joined_conditions(const std::vector<std::string>& conditions) {
    std::string joined;
    for (const std::string& c : conditions) {
        if (!joined.empty()) joined += " AND ";
        joined += "(" + c + ")";
    }
    return joined;
}

template <QueryResult (*Execute)(Engine&, std::string_view)>
QueryResult run_through_view(Engine& engine, std::string_view text, std::string_view keyword) {
    const std::optional<std::string> rewritten = rewrite_view_target(engine, text, keyword);
    return Execute(engine, rewritten ? std::string_view(*rewritten) : text);
}

}  // namespace

std::optional<std::string> rewrite_view_target(const Engine& engine, std::string_view text,
                                               std::string_view keyword) {
    const std::optional<TargetName> target = locate_target(text, keyword);
    if (!target) return std::nullopt;
    const std::optional<BaseTarget> base =
        resolve_base(engine, text.substr(target->start, target->length));
    if (!base) return std::nullopt;
    std::string rewritten = std::string(text.substr(0, target->start)) + base->table +
                            std::string(text.substr(target->start + target->length));
    if (keyword == "INSERT" || base->conditions.empty()) return rewritten;
    return add_condition(rewritten, joined_conditions(base->conditions));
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
