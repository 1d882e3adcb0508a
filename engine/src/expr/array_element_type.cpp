// Element types of array expressions.
#include "expr/array_element_type.h"

#include <vector>

#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "expr/functions/function_types.h"

namespace kivdb::expr {
namespace {

ValueType without_serial(ValueType type) {
    return type == ValueType::Serial ? ValueType::Integer : type;
}

// ARRAY[a, b, ...]: the common type of its elements, as PostgreSQL resolves ARRAY's elements
// together (ARRAY[1, 2.5] is numeric[]).
std::optional<ValueType> constructor_element_type(const Node& node, const TableDef& table) {
    std::vector<std::optional<ValueType>> types;
    for (const NodePtr& kid : node.kids) {
        types.push_back(kid->type == ValueType::Array ? array_element_type(*kid, table)
                                                      : kid->type);
    }
    const CommonType common = common_value_type(types);
    return common.clash ? common.clash->first : common.type;
}

// The wider of two differing element types: a float, else a NUMERIC, else the first.
ValueType wider_element(ValueType a, ValueType b) {
    if (is_float_type(a) || is_float_type(b)) return ValueType::DoublePrecision;
    if (a == ValueType::Numeric || b == ValueType::Numeric) return ValueType::Numeric;
    return a;
}

// The element type the first of `node`'s arguments that knows one names: a || joining arrays,
// or a COALESCE of them.
std::optional<ValueType> first_known(const Node& node, const TableDef& table) {
    for (const NodePtr& kid : node.kids) {
        if (auto element = array_element_type(*kid, table)) return element;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ValueType> array_element_type(const Node& node, const TableDef& table) {
    switch (node.kind) {
        case NodeKind::CastColon:
        case NodeKind::CastAs:
            if (!node.text.ends_with("]")) return std::nullopt;
            return without_serial(
                parse_type_name(trim(std::string_view(node.text).substr(0, node.text.rfind('[')))));
        case NodeKind::Column:
            if (node.index >= table.columns.size() ||
                table.columns[node.index].value_type != ValueType::Array) {
                return std::nullopt;
            }
            return without_serial(table.columns[node.index].array_element);
        case NodeKind::Call:
            if (node.fn != nullptr && node.fn->name == "COALESCE") return first_known(node, table);
            if (node.fn == nullptr || node.fn->name != "ARRAY" || node.kids.empty()) {
                return std::nullopt;
            }
            return constructor_element_type(node, table);
        case NodeKind::Concat:
            return first_known(node, table);
        default:
            return std::nullopt;
    }
}

std::optional<ValueType> compared_element_type(const Node& a, const Node& b,
                                               const TableDef* table) {
    const TableDef none;
    const TableDef& columns = table != nullptr ? *table : none;
    const std::optional<ValueType> x = array_element_type(a, columns);
    const std::optional<ValueType> y = array_element_type(b, columns);
    if (!x || !y) return x ? x : y;
    return *x == *y ? *x : wider_element(*x, *y);
}

}  // namespace kivdb::expr
