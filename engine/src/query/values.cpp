// VALUES: every parenthesised list is a row of evaluated expressions; the columns are named
// column1, column2, ... and typed by what their cells read as. A trailing ORDER BY, LIMIT,
// OFFSET or FETCH applies to the rows.
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "expr/functions/function_types.h"
#include "query/expression_typing.h"
#include "query/query_handlers.h"
#include "query/result_rows.h"
#include "query/result_typing.h"
#include "query/row_expression.h"
#include "query/values_parse.h"

namespace kivdb {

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
        stmt.rows.push_back(split_top_level_commas(text.substr(at + 1, *close - at - 1)));
        at = *close + 1;
        while (at < keys.size() && whitespace_length_at(keys, at) > 0) ++at;
        if (at >= keys.size() || keys[at] != ',') break;
        ++at;
    }
    if (stmt.rows.empty()) return Error{"VALUES: no rows provided"};
    stmt.clause = trim(text.substr(at));
    return stmt;
}

namespace {

// The type the items of one column resolve to, as PostgreSQL resolves a VALUES column: the
// stated types of its items (quoted literals and NULL state none) when they agree, numbers
// widened to the widest; nullopt when no item states one or they disagree.
std::optional<ValueType> resolved_column_type(const std::vector<std::vector<std::string_view>>& rows,
                                              std::size_t column) {
    std::optional<ValueType> common;
    for (const auto& items : rows) {
        const std::string_view item = trim(items[column]);
        if (iequals_ascii(item, "NULL") || read_quoted_literal(item)) continue;
        const std::optional<ValueType> type = expression_type(item, nullptr);
        if (!type) return std::nullopt;
        if (!common || *common == *type) {
            common = type;
        } else if (is_numeric_type(*common) && is_numeric_type(*type)) {
            common = arithmetic_result_type(*common, '+', *type);
        } else {
            return std::nullopt;
        }
    }
    return common;
}

// The column typed as its items resolve; a cell a number type cannot read is refused, as
// PostgreSQL refuses a literal that does not read in the resolved type. Otherwise typed by what
// its cells read as.
Result<ResultColumn> values_column(std::string name, const ValuesStatement& stmt,
                                   std::vector<ResultRow>& rows, std::size_t column) {
    const std::optional<ValueType> type = resolved_column_type(stmt.rows, column);
    if (type && cells_fit_type(*type, rows, column, true)) return declared_column(std::move(name), *type);
    if (type && is_numeric_type(*type)) {
        for (const ResultRow& row : rows) {
            std::vector<ResultRow> one{row};
            if (cells_fit_type(*type, one, column, false)) continue;
            return Error{"invalid input syntax for type " + to_lower_ascii(type_name(*type)) +
                         ": \"" + row[column] + "\""};
        }
    }
    return typed_expression_column(std::move(name), rows, column);
}

}  // namespace

QueryResult execute_values_query(Engine& engine, std::string_view text) {
    text = strip_trailing_semicolons(trim(text));
    auto stmt = parse_values(text);
    if (!stmt) return QueryResult::error(stmt.error(), "42601");
    const std::size_t width = stmt->rows.front().size();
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
        auto column = values_column("column" + std::to_string(k + 1), *stmt, rows, k);
        if (!column) return QueryResult::error(column.error());
        columns.push_back(std::move(*column));
    }
    QueryResult result = QueryResult::rowset(std::move(columns), std::move(rows));
    if (auto s = apply_result_clause(result, stmt->clause, "SELECT"); !s) {
        return QueryResult::error(s.error(), "42703");
    }
    return result;
}

}  // namespace kivdb
