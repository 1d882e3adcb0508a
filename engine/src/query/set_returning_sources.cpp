// Set-returning select items moved into FROM.
#include "query/set_returning_sources.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "query/aggregates.h"
#include "query/join_parse.h"
#include "query/subqueries.h"

namespace kivdb {

namespace {

// The source the moved calls are read from, and the names of its columns.
constexpr std::string_view kSource = "kiv_set_items";
constexpr std::string_view kColumn = "kiv_set_";

// The set-returning functions a select item may call that FROM reads as sources.
constexpr std::array<std::string_view, 10> kItemSetFunctions = {
    "generate_series",           "jsonb_object_keys",
    "json_object_keys",          "jsonb_array_elements",
    "jsonb_array_elements_text", "json_array_elements",
    "json_array_elements_text",  "regexp_matches",
    "regexp_split_to_table",     "unnest"};

// A call of one of kItemSetFunctions in the select item at `at`: the whole item, or a part of
// it (pg_typeof(unnest(a)), unnest(a) + 1) at [start, start + length).
struct SetItem {
    std::size_t at = 0;
    std::string function;
    std::size_t start = 0;
    std::size_t length = 0;
};

bool is_whole(const SetItem& call, const SelectItem& item) {
    return call.start == 0 && call.length == item.expression.size();
}

// The calls an item makes, in written order; none inside a sub-select, whose own select list
// they belong to.
void add_item_calls(const SelectItem& item, std::size_t at, std::vector<SetItem>& calls) {
    const std::string_view expression = item.expression;
    if (has_subquery(expression)) {
        const std::size_t open = expression.find('(');
        if (open == std::string_view::npos) return;
        const std::string name = to_lower_ascii(trim(expression.substr(0, open)));
        const auto close = find_matching_paren_from(expression, open);
        if (is_item_set_function(name) && close && *close + 1 == expression.size()) {
            calls.push_back({at, name, 0, expression.size()});
        }
        return;
    }
    const std::string blanked = blank_literals_and_comments(expression);
    for (std::size_t k = 0; k < blanked.size();) {
        if (!is_word_byte(blanked[k]) ||
            (k > 0 &&
             (is_word_byte(blanked[k - 1]) || blanked[k - 1] == '.' || blanked[k - 1] == '"'))) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < blanked.size() && is_word_byte(blanked[end])) ++end;
        const std::string name = to_lower_ascii(std::string_view(blanked).substr(k, end - k));
        std::size_t open = end;
        while (open < blanked.size() && blanked[open] == ' ') ++open;
        const bool listed = is_item_set_function(name);
        if (!listed || open >= blanked.size() || blanked[open] != '(') {
            k = end;
            continue;
        }
        const auto close = find_matching_paren_from(blanked, open);
        if (!close) return;
        calls.push_back({at, name, k, *close + 1 - k});
        k = *close + 1;
    }
}

std::vector<SetItem> set_items(const SelectStatement& stmt) {
    std::vector<SetItem> calls;
    for (std::size_t k = 0; k < stmt.items.size(); ++k) add_item_calls(stmt.items[k], k, calls);
    return calls;
}

std::size_t subscript_items(const SelectStatement& stmt) {
    return static_cast<std::size_t>(
        std::count_if(stmt.items.begin(), stmt.items.end(), [](const SelectItem& item) {
            return istarts_with_ascii(item.expression, "generate_subscripts(");
        }));
}

// Whether the statement reads its rows into groups: by GROUP BY or HAVING, or into one by an
// aggregate item (one that is no window's).
bool is_grouped(const SelectStatement& stmt) {
    return !stmt.group_by.empty() || !stmt.having.empty() ||
           std::any_of(stmt.items.begin(), stmt.items.end(), [](const SelectItem& item) {
               return contains_aggregate(item.expression) && !find_over_clause(item.expression);
           });
}

bool has_star(const SelectStatement& stmt) {
    return std::any_of(stmt.items.begin(), stmt.items.end(),
                       [](const SelectItem& item) { return trim(item.expression).ends_with('*'); });
}

bool has_plain_star(const SelectStatement& stmt) {
    return std::any_of(stmt.items.begin(), stmt.items.end(),
                       [](const SelectItem& item) { return trim(item.expression) == "*"; });
}

// Whether query/set_returning_items.h spreads the items over the rows the statement reads:
// unnest items only, beside FROM, with no clause that must see the spread rows and no star
// (the spread is planned by item).
bool spread_after_reading(const SelectStatement& stmt, const std::vector<SetItem>& calls) {
    const bool arrays_only = std::all_of(calls.begin(), calls.end(), [&](const SetItem& call) {
        return call.function == "unnest" && is_whole(call, stmt.items[call.at]);
    });
    const bool sees_spread_rows = stmt.distinct || !stmt.order_by.empty() || windows_rows(stmt);
    return arrays_only && !stmt.from.empty() && !sees_spread_rows && !is_grouped(stmt) &&
           stmt.limit_expression.empty() && stmt.offset_expression.empty() && !has_star(stmt);
}

// A plain * beside the moved calls names the columns of the statement's own sources only: it
// becomes a star qualified by each of them. Left alone when a USING or NATURAL join merges
// columns, which qualified stars would show twice.
void qualify_plain_star(SelectStatement& stmt) {
    const auto from = parse_from_list(stmt.from);
    if (!from || std::any_of(from->joins.begin(), from->joins.end(),
                             [](const JoinItem& join) { return join.merges_columns(); })) {
        return;
    }
    std::vector<std::string> stars = {from->first.alias + ".*"};
    for (const JoinItem& join : from->joins) stars.push_back(join.source.alias + ".*");
    std::vector<SelectItem> items;
    for (SelectItem& item : stmt.items) {
        if (trim(item.expression) != "*") {
            items.push_back(std::move(item));
            continue;
        }
        for (const std::string& star : stars) items.push_back(SelectItem{star, ""});
    }
    stmt.items = std::move(items);
}

// The item reading the source's `column` in the call's place: a whole call named by its
// alias, else by its function; a part of an item leaves the item's own name.
void read_in_place(SelectItem& item, const SetItem& call, const std::string& column) {
    const bool whole = is_whole(call, item);
    if (whole && item.alias.empty()) item.alias = call.function;
    item.expression.replace(call.start, call.length, column);
}

std::string call_text(const SelectStatement& stmt, const SetItem& call) {
    return stmt.items[call.at].expression.substr(call.start, call.length);
}

// The set-returning functions whose one column has a name of its own (value), not the
// source's.
constexpr std::string_view kOwnColumnNames[] = {"jsonb_array_elements", "json_array_elements",
                                                "jsonb_array_elements_text",
                                                "json_array_elements_text"};

bool names_own_column(std::string_view function) {
    return std::any_of(std::begin(kOwnColumnNames), std::end(kOwnColumnNames),
                       [&](std::string_view name) { return iequals_ascii(name, function); });
}

// The call as a source named `name`, its one column too where the function names it itself.
std::string call_source(std::string_view call, const std::string& function,
                        const std::string& name) {
    std::string source = std::string(call) + " AS " + name;
    if (names_own_column(function)) source += " (" + name + ")";
    return source;
}

// One call: its own source, under the item's name where it is the whole item and there is no
// other source.
void move_one_call(SelectStatement& stmt, const SetItem& call) {
    SelectItem& item = stmt.items[call.at];
    if (stmt.from.empty() && is_whole(call, item)) {
        const std::string column = item.alias.empty() ? call.function : item.alias;
        stmt.from = call_source(item.expression, call.function, column);
        item = SelectItem{column, ""};
        return;
    }
    const std::string source =
        call_source(call_text(stmt, call), call.function, std::string(kSource));
    stmt.from = stmt.from.empty() ? source : stmt.from + ", " + source;
    read_in_place(item, call, std::string(kSource) + "." + std::string(kSource));
}

// Several calls: one ROWS FROM source running them side by side. The items are rewritten from
// the last call back, so that each call's place in its item still holds.
void move_calls_side_by_side(SelectStatement& stmt, const std::vector<SetItem>& calls) {
    std::string functions;
    std::string columns;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        functions += (k > 0 ? ", " : "") + call_text(stmt, calls[k]);
        columns += (k > 0 ? ", " : "") + std::string(kColumn) + std::to_string(k + 1);
    }
    for (std::size_t k = calls.size(); k-- > 0;) {
        read_in_place(stmt.items[calls[k].at], calls[k],
                      std::string(kSource) + "." + std::string(kColumn) + std::to_string(k + 1));
    }
    const std::string source =
        "ROWS FROM (" + functions + ") AS " + std::string(kSource) + " (" + columns + ")";
    stmt.from = stmt.from.empty() ? source : stmt.from + ", " + source;
}

// The names of the calls whose parentheses enclose `at`, innermost first ("" for a bare
// parenthesis).
std::vector<std::string> enclosing_calls(std::string_view blanked, std::size_t at) {
    std::vector<std::string> names;
    std::size_t depth = 0;
    for (std::size_t k = at; k-- > 0;) {
        if (blanked[k] == ')') ++depth;
        if (blanked[k] != '(') continue;
        if (depth > 0) {
            --depth;
            continue;
        }
        std::size_t end = k;
        while (end > 0 && blanked[end - 1] == ' ') --end;
        std::size_t start = end;
        while (start > 0 && is_word_byte(blanked[start - 1])) --start;
        names.push_back(to_upper_ascii(blanked.substr(start, end - start)));
    }
    return names;
}

// Whether `at` lies between a CASE and its END.
bool inside_case(std::string_view blanked, std::size_t at) {
    const std::string upper = to_upper_ascii(blanked.substr(0, at));
    std::size_t open = 0;
    for (std::size_t k = 0; k < upper.size(); ++k) {
        if ((k > 0 && is_word_byte(upper[k - 1])) || !is_word_byte(upper[k])) continue;
        std::size_t end = k;
        while (end < upper.size() && is_word_byte(upper[end])) ++end;
        const std::string_view word = std::string_view(upper).substr(k, end - k);
        if (word == "CASE") ++open;
        if (word == "END" && open > 0) --open;
        k = end;
    }
    return open > 0;
}

// An ORDER BY key written as a set-returning item's expression sorts by that item's values, as
// PostgreSQL matches a key to the select list: it becomes the item's ordinal, since once the
// call has moved the key would compute a value of its own.
void order_by_item_places(SelectStatement& stmt, const std::vector<SetItem>& calls) {
    for (OrderItem& key : stmt.order_by) {
        for (const SetItem& call : calls) {
            if (trim(key.expression) != trim(stmt.items[call.at].expression)) continue;
            key.expression = std::to_string(call.at + 1);
            break;
        }
    }
}

QueryResult not_allowed(std::string message) {
    return QueryResult::error(std::move(message), "0A000");
}

}  // namespace

bool is_item_set_function(std::string_view name) {
    return std::find(kItemSetFunctions.begin(), kItemSetFunctions.end(), name) !=
           kItemSetFunctions.end();
}

bool groups_by_item(const SelectStatement& stmt, std::size_t at) {
    const SelectItem& item = stmt.items[at];
    return std::any_of(stmt.group_by.begin(), stmt.group_by.end(), [&](const std::string& key) {
        return key == std::to_string(at + 1) || key == item.expression ||
               (!item.alias.empty() && iequals_ascii(key, item.alias));
    });
}

std::optional<QueryResult> misplaced_set_call(const SelectStatement& stmt) {
    std::vector<SetItem> in_where;
    add_item_calls(SelectItem{stmt.where, ""}, 0, in_where);
    if (!in_where.empty()) return not_allowed("set-returning functions are not allowed in WHERE");
    for (const SetItem& call : set_items(stmt)) {
        const std::string blanked = blank_literals_and_comments(stmt.items[call.at].expression);
        for (const std::string& name : enclosing_calls(blanked, call.start)) {
            if (name == "COALESCE") {
                return not_allowed("set-returning functions are not allowed in COALESCE");
            }
            const FunctionDef* def = typed_function(name);
            if (def != nullptr && (def->flags & kFnAggregate) != 0) {
                return not_allowed(
                    "aggregate function calls cannot contain set-returning function calls");
            }
        }
        if (inside_case(blanked, call.start)) {
            return not_allowed("set-returning functions are not allowed in CASE");
        }
    }
    return std::nullopt;
}

void move_set_returning_items(SelectStatement& stmt) {
    std::vector<SetItem> calls = set_items(stmt);
    order_by_item_places(stmt, calls);
    // generate_subscripts is spread beside unnest only: FROM reads no such function.
    const std::size_t subscripts = subscript_items(stmt);
    if (subscripts > 0) {
        if (subscripts + calls.size() > 1 && stmt.from.empty()) {
            stmt.from = "(SELECT 1) AS kiv_one_row";
        }
        return;
    }
    if (calls.empty() || spread_after_reading(stmt, calls)) return;
    if (is_grouped(stmt) && !std::all_of(calls.begin(), calls.end(), [&](const SetItem& call) {
            return groups_by_item(stmt, call.at);
        })) {
        return;
    }
    if (!stmt.from.empty() && has_plain_star(stmt)) {
        qualify_plain_star(stmt);
        calls = set_items(stmt);
    }
    if (calls.size() == 1) {
        move_one_call(stmt, calls.front());
    } else {
        move_calls_side_by_side(stmt, calls);
    }
}

}  // namespace kivdb
