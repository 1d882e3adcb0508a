// Reading a simple view's select list as the columns of its base relation.
#include "dml/view_columns.h"

#include <algorithm>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/expression_words.h"
#include "query/name_references.h"
#include "query/result_typing.h"
#include "query/select_parse.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The base relation's columns under their own names.
Result<std::vector<ViewColumn>> base_columns(const Engine& engine, const std::string& base) {
    // Tables are searched before views, so a table wins where both hold the name.
    if (const auto table = find_table_named(engine.store(), base)) {
        std::vector<ViewColumn> out;
        for (const ColumnDef& column : engine.store().tables[*table].columns) {
            out.push_back({column.name, column.name, column.name});
        }
        return out;
    }
    // A view as the base is read through view_columns, which comes back here for a star in its own
    // list; nested views are thus resolved one level at a time.
    const ViewDef* inner = engine.views.find(base);
    if (inner == nullptr) return Error{"relation \"" + base + "\" does not exist"};
    Result<std::vector<ViewColumn>> columns = view_columns(engine, *inner);
    if (!columns) return columns;
    // The outer view selects from the inner one, so each column is now reached by the inner view's
    // name for it. An inner `price * qty AS total` becomes plain `total` here, and its own
    // expression is dropped.
    for (ViewColumn& column : *columns) {
        column.base = column.name;
        column.expression = column.name;
    }
    return columns;
}

bool is_qualifier(const std::vector<std::string>& qualifiers, std::string_view name) {
    return std::any_of(qualifiers.begin(), qualifiers.end(),
                       [&](const std::string& q) { return iequals_ascii(q, name); });
}

// The spans of `text` that are sub-selects: their names are not the statement's.
std::vector<std::pair<std::size_t, std::size_t>> subquery_spans(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // Offsets found in this copy are used on `text` as well, so both must keep the same positions.
    const std::string keys = recognition_copy(text);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != '(') continue;
        const std::string_view inner = trim(std::string_view(keys).substr(i + 1));
        // Other brackets are stepped into rather than skipped, so the sub-select in `abs((SELECT
        // 1))` is still found.
        if (!starts_with_words(inner, "SELECT") && !starts_with_words(inner, "WITH")) continue;
        const std::optional<std::size_t> close = find_matching_paren_from(text, i);
        // An unclosed bracket makes the span run to the end of the text.
        spans.emplace_back(i, close.value_or(text.size()));
        // Sub-selects nested in this one are already covered by its span, so the scan resumes
        // after its closing bracket.
        i = close.value_or(text.size());
    }
    return spans;
}

std::string shown(const ViewColumn& column) {
    if (column.base) return as_identifier(*column.base);
    // The brackets keep the expression whole among its new neighbours: `total * 2` with total as
    // `a + b` must become `(a + b) * 2`.
    return "(" + column.expression + ")";
}

std::string item_with_name(const ViewColumn& column) {
    return shown(column) + " AS " + as_identifier(column.name);
}

}  // namespace

Result<std::vector<ViewColumn>> view_columns(const Engine& engine, const ViewDef& view) {
    const auto select = parse_select(view.query);
    if (!select || !view.base_table) return Error{"the view's query cannot be read"};
    std::vector<ViewColumn> out;
    for (const SelectItem& item : select->items) {
        const std::optional<std::vector<std::string>> name = read_name_reference(item.expression);
        const bool star = item.expression == "*" || item.expression.ends_with(".*");
        if (star) {
            // The star is expanded from the base relation as it stands at this call, and one
            // failure fails the whole list.
            Result<std::vector<ViewColumn>> all = base_columns(engine, *view.base_table);
            if (!all) return all;
            out.insert(out.end(), all->begin(), all->end());
            continue;
        }
        ViewColumn column;
        column.expression = item.expression;
        // A qualified name such as `t.price` keeps only its last part; an expression that is no
        // name leaves `base` empty, which is how shown tells the two apart.
        if (name) column.base = name->back();
        if (!item.alias.empty()) {
            column.name = read_sql_name(item.alias);
        } else if (column.base) {
            column.name = *column.base;
        } else {
            column.name = default_item_name(item.expression);
        }
        out.push_back(std::move(column));
    }
    return out;
}

// The result points into `columns`, so it lasts only while that vector is alive and unchanged. The
// first match wins among duplicate names.
const ViewColumn* find_view_column(const std::vector<ViewColumn>& columns, std::string_view name) {
    const auto at = std::find_if(columns.begin(), columns.end(), [&](const ViewColumn& column) {
        return iequals_ascii(column.name, name);
    });
    return at == columns.end() ? nullptr : &*at;
}

std::string in_base_terms(std::string_view text, const std::vector<ViewColumn>& columns,
                          const std::vector<std::string>& qualifiers) {
    const auto spans = subquery_spans(text);
    std::string out;
    std::size_t copied = 0;
    // References must come in text order, since each copy runs from the end of the last
    // replacement to the start of this one. With total as `price * qty` and qualifier v, `v.total
    // > 10` gives `(price * qty)` and then the untouched ` > 10`.
    for (const NameReference& ref : name_references(text)) {
        const bool inside = std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
            return ref.start > span.first && ref.start < span.second;
        });
        if (inside || ref.star) continue;
        const bool alone = ref.parts.size() == 1 && !names_no_column(text, ref.start, ref.end);
        const bool qualified = ref.parts.size() == 2 && is_qualifier(qualifiers, ref.parts[0]);
        if (!alone && !qualified) continue;
        const ViewColumn* column = find_view_column(columns, ref.parts.back());
        // A name the view does not have stays as written.
        if (column == nullptr) continue;
        out.append(text.substr(copied, ref.start - copied));
        out += shown(*column);
        copied = ref.end;
    }
    out.append(text.substr(copied));
    return out;
}

Result<std::string> returning_in_base_terms(std::string_view list,
                                            const std::vector<ViewColumn>& columns,
                                            const std::vector<std::string>& qualifiers) {
    const auto items = parse_select_list(list);
    if (!items) return Error{items.error()};
    std::string out;
    const auto add = [&](const std::string& item) { out += (out.empty() ? "" : ", ") + item; };
    for (const SelectItem& item : *items) {
        const std::optional<std::vector<std::string>> name = read_name_reference(item.expression);
        const bool star =
            item.expression == "*" ||
            (item.expression.ends_with(".*") &&
             is_qualifier(qualifiers, item.expression.substr(0, item.expression.size() - 2)));
        if (star) {
            // A star yields the view's columns under the view's names, not those of the base
            // relation.
            for (const ViewColumn& column : columns) add(item_with_name(column));
            continue;
        }
        const bool plain = name && (name->size() == 1 ||
                                    (name->size() == 2 && is_qualifier(qualifiers, (*name)[0])));
        const ViewColumn* column = plain ? find_view_column(columns, name->back()) : nullptr;
        if (column != nullptr && item.alias.empty()) {
            add(item_with_name(*column));
            continue;
        }
        // An aliased column also comes this way, so `total AS t` becomes `(price * qty) AS t` with
        // the alias kept as written.
        std::string expression = in_base_terms(item.expression, columns, qualifiers);
        add(item.alias.empty() ? expression : expression + " AS " + item.alias);
    }
    return out;
}

}  // namespace kivdb
