// Refusing json sort, group and DISTINCT keys by their declared type.
#include "query/json_sort_keys.h"

#include <algorithm>
#include <vector>

#include "core/number_text.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/expression_typing.h"

namespace kivdb {

namespace {

constexpr std::string_view kNoOrdering = "could not identify an ordering operator for type json";
constexpr std::string_view kNoEquality = "could not identify an equality operator for type json";

// The expression a key names: a select item by its position or its output name, else itself.
std::string_view key_expression(const SelectStatement& stmt, std::string_view key) {
    key = trim(key);
    if (const auto n = parse_int64_literal(key); n && *n >= 1 &&
                                                 static_cast<std::size_t>(*n) <= stmt.items.size()) {
        return stmt.items[static_cast<std::size_t>(*n - 1)].expression;
    }
    for (const SelectItem& item : stmt.items) {
        if (!item.alias.empty() && iequals_ascii(item.alias, key)) return item.expression;
    }
    return key;
}

bool is_json(std::string_view expression, const Relation& rel) {
    return expression_type(expression, &rel) == ValueType::Json;
}

// A star item (`*` or `t.*`) reaches a json column of the relation.
bool star_reaches_json(std::string_view item, const Relation& rel) {
    const std::string_view qualifier =
        item == "*" ? std::string_view{} : item.substr(0, item.size() - 2);
    for (std::size_t k = 0; k < rel.columns.size() && k < rel.def.columns.size(); ++k) {
        const bool reached = qualifier.empty() ? !rel.columns[k].merged_away
                                               : iequals_ascii(rel.columns[k].source, qualifier);
        if (reached && rel.def.columns[k].value_type == ValueType::Json) return true;
    }
    return false;
}

bool item_is_json(std::string_view expression, const Relation& rel) {
    if (expression == "*" || expression.ends_with(".*")) return star_reaches_json(expression, rel);
    return is_json(expression, rel);
}

}  // namespace

std::optional<std::string> json_sort_key_refusal(const SelectStatement& stmt, const Relation& rel) {
    for (const OrderItem& key : stmt.order_by) {
        if (is_json(key_expression(stmt, key.expression), rel)) return std::string(kNoOrdering);
    }
    for (const std::string& key : stmt.group_by) {
        if (is_json(key_expression(stmt, key), rel)) return std::string(kNoEquality);
    }
    const std::string_view on = stmt.distinct_on;
    for (const auto piece : on.empty() ? std::vector<std::string_view>{} : split_top_level_commas(on)) {
        if (is_json(key_expression(stmt, piece), rel)) return std::string(kNoEquality);
    }
    if (stmt.distinct && std::any_of(stmt.items.begin(), stmt.items.end(), [&](const SelectItem& i) {
            return item_is_json(i.expression, rel);
        })) {
        return std::string(kNoEquality);
    }
    return std::nullopt;
}

}  // namespace kivdb
