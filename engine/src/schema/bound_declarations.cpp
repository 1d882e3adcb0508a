// Column defaults and view queries bound when they are declared.
#include "schema/bound_declarations.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "dml/value_input.h"
#include "expr/declared_literals.h"
#include "plsql/pl_tokens.h"

namespace kivdb {

// Prepares the text a declaration stores. A plain default is first tried as a date or time value
// of the column's type; if that gives nothing, or the text is an expression, its literals are
// bound over the table. A view query has no single table, so a scratch TableDef collects the
// columns of the tables it names.
std::string bound_default_text(const TableDef& table, const ColumnDef& column,
                               std::string_view text) {
    if (!is_expression_default(text)) {
        if (std::optional<std::string> settled =
                expr::settled_datetime_text(column.value_type, text)) {
            return std::move(*settled);
        }
    }
    return expr::bind_datetime_literals(text, table);
}

std::string bound_view_query(const TableStore& store, std::string_view query) {
    TableDef scope;
    std::vector<std::size_t> named;
    for (const PlToken& token : tokenize_plsql(query)) {
        if (token.kind != PlTokenKind::Word && token.kind != PlTokenKind::QuotedName) continue;
        const std::optional<std::size_t> table =
            find_table_index(store, query.substr(token.begin, token.end - token.begin));
        // A table named twice, as in a self-join, adds its columns once, in order of first
        // mention.
        if (!table || std::find(named.begin(), named.end(), *table) != named.end()) continue;
        named.push_back(*table);
        for (const ColumnDef& column : store.tables[*table].columns) {
            scope.columns.push_back(column);
        }
    }
    return expr::bind_datetime_literals(query, scope);
}

}  // namespace kivdb
