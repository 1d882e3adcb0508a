// Scalar sub-selects typed by describing their query.
#include "query/subquery_typing.h"

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/query_description.h"

namespace kivdb {

std::optional<ResultColumn> scalar_subquery_column(Engine& engine, std::string_view expression) {
    expression = trim(expression);
    if (!is_enclosed_in_parens(expression)) return std::nullopt;
    const std::string_view inner = trim(expression.substr(1, expression.size() - 2));
    const std::string upper = recognition_copy(inner);
    if (!starts_with_words(upper, "SELECT") && !starts_with_words(upper, "WITH")) {
        return std::nullopt;
    }
    auto columns = describe_query_columns(engine, inner);
    if (!columns || columns->size() != 1) return std::nullopt;
    // A description falls back to text for what it cannot tell: a text column is left to the
    // caller's own reading.
    if (columns->front().oid == type_oid(ValueType::Text)) return std::nullopt;
    return std::move(columns->front());
}

}  // namespace kivdb
