// RETURNING lists.
#include "dml/returning.h"

#include <optional>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/expression_bridge.h"

namespace kivdb {

namespace {

struct Item {
    ResultColumn column;
    std::optional<std::size_t> position;  // a plain column
    CompiledExpr expression;              // otherwise, compiled once for every row
};

// The column an item names, plain or qualified by the table ("tbl"."id" is the column id).
std::optional<std::size_t> returned_column(const TableDef& table, std::string_view expression) {
    const std::optional<std::vector<std::string>> parts = read_name_reference(expression);
    if (!parts || parts->empty() || parts->size() > 2) return std::nullopt;
    return find_column_index(table, parts->back());
}

std::vector<Item> read_items(const TableDef& table, std::string_view list) {
    std::vector<Item> items;
    for (std::string_view piece : split_top_level(list)) {
        if (piece == "*") {
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                const ColumnDef& col = table.columns[c];
                items.push_back({{col.name, type_oid(col.value_type), col.value_type}, c, {}});
            }
            continue;
        }
        std::string masked = mask_upper(piece);
        std::string_view expression = piece;
        std::string name(piece);
        if (std::optional<std::size_t> as = find_word(masked, "AS")) {
            expression = trim(piece.substr(0, *as));
            name = std::string(unquote_name(trim(piece.substr(*as + 2))));
        }
        std::optional<std::size_t> position = returned_column(table, expression);
        if (position) {
            ValueType type = table.columns[*position].value_type;
            if (name == expression) name = table.columns[*position].name;
            items.push_back({{name, type_oid(type), type}, position, {}});
        } else {
            Item computed{ResultColumn{name, 25, ValueType::Text}, std::nullopt,
                          compile_expr(expression, table)};
            items.push_back(std::move(computed));
        }
    }
    return items;
}

}  // namespace

QueryResult build_returning(const TableDef& table, std::string_view list,
                            const std::vector<std::vector<Value>>& rows, std::string tag,
                            std::uint64_t affected) {
    std::vector<Item> items = read_items(table, list);
    std::vector<ResultColumn> columns;
    for (const Item& item : items) columns.push_back(item.column);
    std::vector<ResultRow> out;
    for (const std::vector<Value>& row : rows) {
        ResultRow cells;
        for (const Item& item : items) {
            if (item.position) {
                cells.push_back(*item.position < row.size() ? value_to_text(row[*item.position])
                                                            : std::string(kNullCell));
                continue;
            }
            Result<std::string> value = evaluate_on_row(item.expression, table, row);
            if (!value) return QueryResult::error(value.error());
            cells.push_back(std::move(*value));
        }
        out.push_back(std::move(cells));
    }
    return returning_rowset(std::move(columns), std::move(out), std::move(tag), affected);
}

QueryResult returning_rowset(std::vector<ResultColumn> columns, std::vector<ResultRow> rows,
                             std::string tag, std::uint64_t affected) {
    QueryResult result = QueryResult::rowset(std::move(columns), std::move(rows));
    result.message = std::move(tag);
    result.affected = affected;
    return result;
}

}  // namespace kivdb
