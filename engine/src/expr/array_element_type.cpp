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
            if (node.fn == nullptr || node.fn->name != "ARRAY" || node.kids.empty()) {
                return std::nullopt;
            }
            return constructor_element_type(node, table);
        case NodeKind::Concat:
            for (const NodePtr& kid : node.kids) {
                if (auto element = array_element_type(*kid, table)) return element;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace kivdb::expr
