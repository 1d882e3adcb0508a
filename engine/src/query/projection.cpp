// Select-list compilation and per-row projection.
#include "query/projection.h"


#include "core/keywords.h"
#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/expression_typing.h"
#include "query/result_typing.h"
#include "query/subquery_typing.h"

namespace kivdb {

namespace {

Status add_star(std::string_view qualifier, const Relation& rel,
                std::vector<OutputColumn>& outputs) {
    bool any = false;
    for (std::size_t k = 0; k < rel.columns.size(); ++k) {
        const RelationColumn& c = rel.columns[k];
        if (c.name.starts_with("__agg") || c.name.starts_with("__win")) continue;  // placeholders
        if (qualifier.empty() ? c.merged_away : !iequals_ascii(c.source, qualifier)) continue;
        // Each column by its place: one name may stand for several columns (unnest(a, b),
        // SELECT 1 AS a, 2 AS a), and a joined column is announced as its side declares it.
        RowExpression value = RowExpression::of_column(rel, k);
        outputs.push_back({c.name, {}, false, std::move(value)});
        any = true;
    }
    if (!any && !qualifier.empty()) {
        return Error{"missing FROM-clause entry for table \"" + std::string(qualifier) + "\""};
    }
    return ok_status();
}

// The source a qualified star reads: "t".* and public.t.* read t's columns, as t.* does.
std::string star_source(std::string_view item) {
    const std::vector<std::string> parts = split_qualified_name(item.substr(0, item.size() - 2));
    return parts.empty() ? std::string() : parts.back();
}

// The element type of a catalog array column a subscript reads ("c.conkey[1]" is int2, as the
// column is int2[]); 0 when the item is no such subscript.
std::int32_t subscripted_element_oid(std::string_view expression, const Relation& rel) {
    const std::optional<std::string_view> base = subscript_base(expression);
    if (!base) return 0;
    const std::size_t dot = base->rfind('.');
    const std::string_view qualifier = dot == std::string_view::npos ? "" : base->substr(0, dot);
    const std::string_view name = dot == std::string_view::npos ? *base : base->substr(dot + 1);
    for (const RelationColumn& c : rel.columns) {
        if (!iequals_ascii(c.name, name) ||
            (!qualifier.empty() && !iequals_ascii(c.source, qualifier))) {
            continue;
        }
        return array_element_oid(c.wire_oid);
    }
    return 0;
}

constexpr std::int32_t kTextArrayOid = 1009;

// ARRAY(SELECT ...): its values travel as an array text, announced as text[] so that a driver
// reads them as a list.
bool is_array_subquery(std::string_view expression) {
    const std::string upper = to_upper_ascii(expression);
    if (!upper.starts_with("ARRAY")) return false;
    const std::string_view rest = trim(std::string_view(upper).substr(5));
    return rest.starts_with('(') && trim(rest.substr(1)).starts_with("SELECT") &&
           is_enclosed_in_parens(rest);
}

// A scalar subquery whose one item is known to yield text ((SELECT pg_get_expr(...) FROM d)):
// its column is text whatever its values spell ('true' stays a text).
bool is_text_subquery(std::string_view expression) {
    expression = trim(expression);
    if (!is_enclosed_in_parens(expression)) return false;
    const std::string_view inner = trim(expression.substr(1, expression.size() - 2));
    if (!istarts_with_ascii(inner, "SELECT ")) return false;
    const std::optional<std::size_t> from = find_word(inner, "FROM");
    std::string_view item = trim(inner.substr(7, from ? *from - 7 : std::string_view::npos));
    if (istarts_with_ascii(item, "pg_catalog.")) item.remove_prefix(11);
    return expression_type(item, nullptr) == ValueType::Text;
}

}  // namespace

Result<std::vector<OutputColumn>> build_projection(Engine& engine,
                                                   const std::vector<SelectItem>& items,
                                                   const Relation& rel) {
    std::vector<OutputColumn> outputs;
    for (const auto& item : items) {
        const std::string_view e = item.expression;
        if (e == "*") {
            if (auto s = add_star({}, rel, outputs); !s) return Error{s.error()};
            continue;
        }
        if (e.size() > 2 && e.ends_with(".*")) {
            if (auto s = add_star(star_source(e), rel, outputs); !s) {
                return Error{s.error()};
            }
            continue;
        }
        auto value = RowExpression::compile(engine, e, rel);
        if (!value) return Error{value.error()};
        std::string name = item.alias;
        if (name.empty()) {
            name = value->column() ? rel.columns[*value->column()].name : default_item_name(e);
        }
        outputs.push_back(
            {std::move(name), item.expression, !item.alias.empty(), std::move(*value)});
    }
    return outputs;
}

ProjectedCells projected_cells(const std::vector<OutputColumn>& outputs) {
    // A few plain columns are read where they lie; more would walk a stored row once for each.
    constexpr std::size_t kColumnsInPlace = 4;
    ProjectedCells cells{CellSet::none(), {}, outputs.size() <= kColumnsInPlace};
    for (const OutputColumn& out : outputs) {
        cells.needed.merge(out.value.cells_read());
        cells.columns_only = cells.columns_only && out.value.column().has_value();
    }
    return cells;
}

Result<ResultRow> project_row(Engine& engine, std::vector<OutputColumn>& outputs, RowRef row,
                              ProjectedCells& read) {
    // A stored or joined row read by more than one output is decoded once; its cells then read
    // as a built row, which every output reads exactly as it reads the row itself.
    RowRef source = row;
    if (row.decodes() && outputs.size() > 1 && !read.columns_only) {
        row.cells(read.scratch, read.needed);
        source = RowRef(read.scratch);
    }
    ResultRow cells;
    cells.reserve(outputs.size());
    for (auto& out : outputs) {
        auto cell = out.value.eval(engine, source);
        if (!cell) return Error{cell.error()};
        cells.push_back(std::move(*cell));
    }
    return cells;
}

std::vector<ResultColumn> result_columns(Engine& engine, const std::vector<OutputColumn>& outputs,
                                         const Relation& rel, std::vector<ResultRow>& rows) {
    std::vector<ResultColumn> columns;
    columns.reserve(outputs.size());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const auto column = outputs[k].value.column();
        if (column) {
            const RelationColumn* source =
                *column < rel.columns.size() ? &rel.columns[*column] : nullptr;
            columns.push_back(
                source != nullptr && source->table
                    ? table_column(engine, outputs[k].name, *source->table, source->position)
                    : stored_column(outputs[k].name, rel.def.columns[*column]));
            if (*column < rel.columns.size() && rel.columns[*column].wire_oid != 0) {
                columns.back().oid = rel.columns[*column].wire_oid;
            }
            continue;
        }
        if (auto sub = scalar_subquery_column(engine, outputs[k].expression)) {
            sub->name = outputs[k].name;
            columns.push_back(std::move(*sub));
            continue;
        }
        if (is_text_subquery(outputs[k].expression)) {
            columns.push_back(declared_column(outputs[k].name, ValueType::Text));
            continue;
        }
        if (is_array_subquery(outputs[k].expression)) {
            columns.push_back(declared_column(outputs[k].name, ValueType::Text));
            columns.back().oid = kTextArrayOid;
            continue;
        }
        if (const std::int32_t element = subscripted_element_oid(outputs[k].expression, rel)) {
            columns.push_back(declared_column(outputs[k].name, ValueType::Integer));
            columns.back().oid = element;
            continue;
        }
        const auto type = expression_type(outputs[k].expression, &rel);
        if (const std::int32_t oid = expression_wire_oid(outputs[k].expression, &rel)) {
            columns.push_back(declared_column(outputs[k].name, type.value_or(ValueType::Text)));
            columns.back().oid = oid;
        } else if (type && cells_fit_type(*type, rows, k, true)) {
            columns.push_back(declared_column(outputs[k].name, *type));
        } else {
            columns.push_back(typed_expression_column(outputs[k].name, rows, k));
        }
        columns.back().unknown = is_unknown_literal(outputs[k].expression);
    }
    return columns;
}

}  // namespace kivdb
