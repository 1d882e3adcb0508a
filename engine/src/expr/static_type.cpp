// Static result types of compiled nodes: operators fold their operands' types, calls take
// theirs from their function's row, and a CASE takes its first typed branch.
#include "expr/static_type.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "expr/array_element_type.h"
#include "expr/branch_types.h"
#include "expr/compiler.h"
#include "expr/functions/function_table.h"
#include "expr/functions/function_types.h"
#include "expr/typed_compare.h"

namespace kivdb::expr {
namespace {

using Type = std::optional<ValueType>;

// timezone(zone, value), AT TIME ZONE: a timestamp becomes an instant, an instant (or a
// date or a quoted literal, read as one) the wall clock of the zone.
Type zone_shifted_type(const Node& call) {
    if (call.kids.size() != 2) return std::nullopt;
    const Node& value = *call.kids[1];
    if (value.type == ValueType::Timestamp) return ValueType::TimestampTz;
    const bool instant = value.type == ValueType::TimestampTz || value.type == ValueType::Date ||
                         is_untyped_literal(value);
    return instant ? Type(ValueType::Timestamp) : std::nullopt;
}

// unnest(a): the element type of its array argument, compiled here as the function reads it as
// text.
Type element_result_type(const Node& call, Compiler& compiler) {
    if (call.texts.size() != 1) return std::nullopt;
    const NodePtr array = call.kids.empty() ? compiler.compile(call.texts[0]) : call.kids[0];
    return array_element_type(*array, compiler.table());
}

// A call's type from its function's row, its arguments typed as compiled; a function
// that reads its arguments as text has them compiled here.
Type call_type(const Node& call, Compiler& compiler) {
    if (call.fn == nullptr) return std::nullopt;
    if (call.fn->name == "TIMEZONE") return zone_shifted_type(call);
    // ARRAY[...] is a constructor of the grammar, no catalog function: no types row names it.
    if (call.fn->name == "ARRAY") return ValueType::Array;
    if (const Type fixed = fixed_result_type(call.fn->type)) return fixed;
    if (!call.fn->type.stated()) return std::nullopt;
    if (call.fn->type.rule == ResultRule::Element) return element_result_type(call, compiler);
    std::vector<Type> args;
    for (std::size_t i = 0; i < call.texts.size(); ++i) {
        const bool compiled = i < call.kids.size() && call.kids[i];
        args.push_back(compiled ? call.kids[i]->type : compiler.compile(call.texts[i])->type);
    }
    return call_result_type(*call.fn, args);
}

// A quoted literal beside numbers takes their type ('1' + 1 is an integer); beside anything
// else the type it takes is not known here.
bool takes_number_type(const Node& kid, const Node& chain) {
    // A record of the earlier log version holds current_date as such a literal: the date it is.
    if (!is_untyped_literal(kid) || is_untyped_pinned_instant(kid)) return false;
    return std::any_of(chain.kids.begin(), chain.kids.end(), [](const NodePtr& other) {
        return other->type && is_numeric_type(*other->type);
    });
}

// An untyped literal added to or taken from an interval, or added to a timestamp or a time of
// day, is an interval ('1 hour'); `before` is the type of what precedes it in the chain.
Type untyped_interval(const Node& chain, std::size_t k, Type before) {
    if (!is_untyped_literal(*chain.kids[k]) || is_untyped_pinned_instant(*chain.kids[k])) {
        return std::nullopt;
    }
    const char op = chain.ops[k == 0 ? 0 : k - 1];
    const Type other = k == 0 && chain.kids.size() > 1 ? chain.kids[1]->type : before;
    return takes_interval_beside(other, op) ? Type{ValueType::Interval} : std::nullopt;
}

Type arith_type(const Node& n) {
    // -x is 0 - x with the zero left untyped: it has x's type.
    if (n.negated) return n.kids.size() == 2 ? n.kids[1]->type : std::nullopt;
    Type acc;
    for (std::size_t i = 0; i < n.kids.size(); ++i) {
        const Node& kid = *n.kids[i];
        const Type type = kid.type ? kid.type : untyped_interval(n, i, acc);
        if (!type && takes_number_type(kid, n)) continue;
        if (!type) return std::nullopt;
        acc = acc ? arithmetic_result_type(*acc, n.ops[i - 1], *type) : type;
        if (!acc) return std::nullopt;
    }
    return acc;
}

Type cast_type(const Node& n) {
    if (n.text.ends_with("[]")) return ValueType::Array;
    const ValueType type = parse_type_name(n.text);
    return type == ValueType::Serial ? ValueType::Integer : type;
}

// An element of an array column or of a cast to an array type is of its element type; a slice
// is an array.
std::optional<ValueType> subscript_type(const Node& n, Compiler& compiler) {
    if (n.fold) return ValueType::Array;
    const Node& array = *n.kids[0];
    const bool cast = array.kind == NodeKind::CastColon || array.kind == NodeKind::CastAs;
    if (cast && array.text.ends_with("[]")) {
        const ValueType element = parse_type_name(array.text.substr(0, array.text.size() - 2));
        return element == ValueType::Serial ? ValueType::Integer : element;
    }
    if (array.kind != NodeKind::Column) return std::nullopt;
    const ColumnDef& column = compiler.table().columns[array.index];
    if (column.value_type != ValueType::Array) return std::nullopt;
    return column.array_element == ValueType::Serial ? ValueType::Integer : column.array_element;
}

}  // namespace

std::optional<ValueType> static_type_of(const Node& node, Compiler& compiler) {
    if (node.boolean) return ValueType::Boolean;
    switch (node.kind) {
        case NodeKind::Const:
            return node.type;
        case NodeKind::Column: {
            const ValueType type = compiler.table().columns[node.index].value_type;
            return type == ValueType::Serial ? ValueType::Integer : type;
        }
        case NodeKind::CastColon:
        case NodeKind::CastAs:
            return cast_type(node);
        case NodeKind::Arith:
            return arith_type(node);
        case NodeKind::Concat: {
            // Byte strings, with quoted literals read as bytes beside them, join to bytes.
            bool bytes = false;
            bool others = false;
            for (const NodePtr& kid : node.kids) {
                if (kid->type == ValueType::Array) return ValueType::Array;
                bytes = bytes || kid->type == ValueType::Bytea;
                others = others || (kid->type != ValueType::Bytea && !is_untyped_literal(*kid));
            }
            return bytes && !others ? ValueType::Bytea : ValueType::Text;
        }
        case NodeKind::CaseSimple:
        case NodeKind::CaseSearched:
            return resolved_branch_type(node);
        case NodeKind::Subscript:
            return subscript_type(node, compiler);
        case NodeKind::Call:
            return call_type(node, compiler);
        case NodeKind::Not:
        case NodeKind::And:
        case NodeKind::Or:
        case NodeKind::IsTest:
        case NodeKind::Distinct:
        case NodeKind::Between:
        case NodeKind::In:
        case NodeKind::Like:
        case NodeKind::Compare:
        case NodeKind::RegexMatch:
        case NodeKind::Quantified:
        case NodeKind::TextSearch:
        case NodeKind::FullTextMatch:
            return ValueType::Boolean;
        default:
            return std::nullopt;
    }
}

}  // namespace kivdb::expr
