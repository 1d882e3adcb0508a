// VALUES: every parenthesised list is a row of evaluated expressions; the columns are named
// column1, column2, ... and typed by what their cells read as. A trailing ORDER BY, LIMIT,
// OFFSET or FETCH applies to the rows.
#include <optional>
#include <variant>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/expression_typing.h"
#include "query/query_handlers.h"
#include "query/result_rows.h"
#include "query/result_typing.h"
#include "query/row_expression.h"
#include "query/values_parse.h"

namespace kivdb {

// Parses a VALUES text into rows of item views, evaluates the cells and gives each column one
// type. Parsing looks for structure in a recognition copy but cuts items from the original text,
// so positions in the two must match, and the views last only as long as that text. Execution
// evaluates every cell before it types any column, since typing may fall back on the evaluated
// values. The trailing clause is applied last, to the finished rowset, so a LIMIT does not spare
// the evaluation of the rows it drops.
Result<ValuesStatement> parse_values(std::string_view text) {
    const std::string keys = recognition_copy(text);
    const auto after = match_leading_words(keys, {"VALUES"});
    if (!after) return Error{"VALUES: no rows provided"};
    ValuesStatement stmt;
    std::size_t at = *after;
    for (;;) {
        while (at < keys.size() && whitespace_length_at(keys, at) > 0) ++at;
        if (at >= keys.size() || keys[at] != '(') break;
        const auto close = find_matching_paren_from(keys, at);
        if (!close) return Error{"VALUES: unmatched parenthesis"};
        // For "VALUES (1, 'a')" the parentheses stand at 7 and 14, so the cut starts at 8, is 6
        // long and gives "1, 'a'".
        stmt.rows.push_back(split_top_level_commas(text.substr(at + 1, *close - at - 1)));
        at = *close + 1;
        while (at < keys.size() && whitespace_length_at(keys, at) > 0) ++at;
        if (at >= keys.size() || keys[at] != ',') break;
        ++at;
    }
    // A successful parse holds at least one row, which the executor relies on when it takes the
    // width from the first.
    if (stmt.rows.empty()) return Error{"VALUES: no rows provided"};
    stmt.clause = trim(text.substr(at));
    return stmt;
}

namespace {

// The array type the first typed item of column `k` announces (int4[] for '{1}'::int[]);
// `fallback` when none tells one.
std::int32_t items_array_oid(const ValuesStatement& stmt, std::size_t k, std::int32_t fallback) {
    // Indexing by `k` needs rows of equal width, which the executor checks before any column is
    // typed.
    for (const std::vector<std::string_view>& row : stmt.rows) {
        if (is_unknown_literal(row[k])) continue;
        // An oid of 0 tells no type, so the search goes on to the next row.
        if (const std::int32_t oid = expression_wire_oid(row[k], nullptr)) return oid;
    }
    return fallback;
}

// Column `k` typed by its items' common type, the unknown literals and NULLs taking it; typed by
// its values when an item's type is not known from its text.
std::variant<ResultColumn, QueryResult> values_column(const ValuesStatement& stmt,
                                                      std::vector<ResultRow>& rows, std::size_t k) {
    std::string name = "column" + std::to_string(k + 1);
    std::vector<std::optional<ValueType>> types;
    std::vector<std::string_view> unknown_cells;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string_view item = stmt.rows[r][k];
        if (is_unknown_literal(item)) {
            // The empty entry keeps `types` at one per row, while the cell itself goes to
            // `unknown_cells` for the common type to be checked against.
            types.emplace_back();
            unknown_cells.emplace_back(rows[r][k]);
            continue;
        }
        const std::optional<ValueType> type = expression_type(item, nullptr);
        // One item of unknown type settles the whole column: the types gathered so far are dropped
        // and the evaluated cells decide.
        if (!type) return typed_expression_column(std::move(name), rows, k);
        types.push_back(type);
    }
    auto type = common_column_type("VALUES", types, unknown_cells);
    if (QueryResult* refused = std::get_if<QueryResult>(&type)) return std::move(*refused);
    // The common type comes from the item texts, so it is declared only if the evaluated cells fit
    // it.
    if (!cells_fit_type(std::get<ValueType>(type), rows, k, true)) {
        return typed_expression_column(std::move(name), rows, k);
    }
    ResultColumn column = declared_column(std::move(name), std::get<ValueType>(type));
    // ValueType::Array does not tell the element type, so the oid is taken from the items, with
    // the declared one as fallback.
    if (column.value_type == ValueType::Array) column.oid = items_array_oid(stmt, k, column.oid);
    return column;
}

}  // namespace

QueryResult execute_values_query(Engine& engine, std::string_view text) {
    text = strip_trailing_semicolons(trim(text));
    auto stmt = parse_values(text);
    if (!stmt) return QueryResult::error(stmt.error(), "42601");
    const std::size_t width = stmt->rows.front().size();
    // Items compile against an empty relation and evaluate over an empty row, as VALUES has no
    // source to read columns from.
    const Relation none;
    const RowValues no_row;
    std::vector<ResultRow> rows;
    rows.reserve(stmt->rows.size());
    for (const auto& items : stmt->rows) {
        if (items.size() != width) {
            return QueryResult::error("VALUES lists must all be the same length", "42601");
        }
        ResultRow row;
        for (const auto item : items) {
            // A blank item, such as the second in "(1, )", is refused before it reaches the
            // expression compiler.
            if (trim(item).empty())
                return QueryResult::error("syntax error at or near \")\"", "42601");
            auto expr = RowExpression::compile(engine, trim(item), none);
            if (!expr) return QueryResult::error(expr.error());
            auto cell = expr->eval(engine, no_row);
            if (!cell) return QueryResult::error(cell.error());
            row.push_back(std::move(*cell));
        }
        rows.push_back(std::move(row));
    }
    std::vector<ResultColumn> columns;
    for (std::size_t k = 0; k < width; ++k) {
        auto column = values_column(*stmt, rows, k);
        // A refusal from the common type ends the query with that result, its error passed on
        // unchanged.
        if (QueryResult* refused = std::get_if<QueryResult>(&column)) return std::move(*refused);
        columns.push_back(std::move(std::get<ResultColumn>(column)));
    }
    QueryResult result = QueryResult::rowset(std::move(columns), std::move(rows));
    if (auto s = apply_result_clause(engine, result, stmt->clause, "SELECT"); !s) {
        return QueryResult::error(s.error());
    }
    return result;
}

}  // namespace kivdb
