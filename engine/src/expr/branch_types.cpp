// Type resolution of the branches of CASE, COALESCE and NULLIF.
#include "expr/branch_types.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/boolean_text.h"
#include "core/integer_range.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "expr/functions/function_types.h"
#include "expr/typed_compare.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

bool is_null_const(const Node& n) { return n.kind == NodeKind::Const && is_null_text(n.text); }

bool is_call_of(const Node& n, std::string_view name) {
    return n.kind == NodeKind::Call && n.fn != nullptr && n.fn->name == name;
}

// A value whose type is certain: a cast, a column or a typed constant (a number, a folded
// cast), so that a clash with another is certain too.
bool is_stated(const Node& n) {
    return n.type && (n.kind == NodeKind::CastColon || n.kind == NodeKind::CastAs ||
                      n.kind == NodeKind::Column || n.kind == NodeKind::Const);
}

// Whether a literal's text reads as a number of `type`.
bool reads_as_number(ValueType type, std::string_view text) {
    text = trim(text);
    if (type == ValueType::Numeric || is_float_type(type))
        return parse_float_literal(text).has_value();
    const auto n = parse_int64_literal(text);
    if (!n) return false;
    if (type == ValueType::SmallInt) return *n >= INT16_MIN && *n <= INT16_MAX;
    if (type == ValueType::Integer || type == ValueType::Serial)
        return *n >= INT32_MIN && *n <= INT32_MAX;
    return true;
}

// Digits with an optional sign: an integer whatever its size.
bool is_integer_spelling(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

std::string_view construct_name(const Node& node) {
    if (node.kind == NodeKind::CaseSimple || node.kind == NodeKind::CaseSearched) return "CASE";
    return node.fn != nullptr ? node.fn->name : std::string_view("CASE");
}

}  // namespace

std::string type_display_name(ValueType t) {
    if (t == ValueType::Varchar) return "character varying";
    if (t == ValueType::Char) return "character";
    if (t == ValueType::Serial) return "integer";
    if (t == ValueType::TimestampTz) return "timestamp with time zone";
    if (t == ValueType::Timestamp) return "timestamp without time zone";
    if (t == ValueType::Time) return "time without time zone";
    if (t == ValueType::TimeTz) return "time with time zone";
    return to_lower_ascii(type_name(t));
}

std::vector<std::size_t> result_positions(const Node& node) {
    std::vector<std::size_t> out;
    if (node.kind == NodeKind::CaseSimple || node.kind == NodeKind::CaseSearched) {
        const std::size_t pairs_end = node.kids.size() - (node.sub ? 1 : 0);
        const std::size_t first = node.kind == NodeKind::CaseSimple ? 2 : 1;
        if (node.sub) out.push_back(node.kids.size() - 1);
        for (std::size_t i = first; i < pairs_end; i += 2) out.push_back(i);
    } else if (is_call_of(node, "COALESCE") || is_call_of(node, "NULLIF")) {
        for (std::size_t i = 0; i < node.kids.size(); ++i) out.push_back(i);
    }
    return out;
}

namespace {

// The common type of the typed kids at `positions` (the first typed one's where they cannot be
// matched).
std::optional<ValueType> common_type_at(const Node& node,
                                        const std::vector<std::size_t>& positions) {
    std::vector<std::optional<ValueType>> types;
    for (const std::size_t i : positions) types.push_back(node.kids[i]->type);
    const CommonType common = common_value_type(types);
    return common.clash ? common.clash->first : common.type;
}

}  // namespace

std::optional<ValueType> resolved_branch_type(const Node& node) {
    return common_type_at(node, result_positions(node));
}

namespace {

// The values resolved to one type together: a CASE's, COALESCE's or NULLIF's results, and the
// arguments of GREATEST and LEAST and the elements of ARRAY[...].
std::vector<std::size_t> resolved_positions(const Node& node) {
    if (!is_call_of(node, "GREATEST") && !is_call_of(node, "LEAST") && !is_call_of(node, "ARRAY")) {
        return result_positions(node);
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < node.kids.size(); ++i) out.push_back(i);
    return out;
}

}  // namespace

std::optional<std::string> branch_type_refusal(const Node& node) {
    const std::vector<std::size_t> positions = resolved_positions(node);
    if (positions.empty()) return std::nullopt;
    // Typed values of different categories, where both types were stated.
    std::vector<std::optional<ValueType>> stated;
    for (const std::size_t i : positions) {
        const Node& kid = *node.kids[i];
        if (is_stated(kid) && !is_null_const(kid)) stated.push_back(kid.type);
    }
    if (const auto clash = common_value_type(stated).clash) {
        return std::string(construct_name(node)) + " types " + type_display_name(clash->first) +
               " and " + type_display_name(clash->second) + " cannot be matched";
    }
    // A quoted literal beside numbers must read as the number type they resolve to.
    const std::optional<ValueType> type = common_type_at(node, positions);
    if (!type || !is_numeric_type(*type)) return std::nullopt;
    for (const std::size_t i : positions) {
        const Node& kid = *node.kids[i];
        if (!is_untyped_literal(kid) || is_untyped_pinned_instant(kid)) continue;
        if (auto refusal = literal_input_refusal(*type, kid.text)) return refusal;
    }
    return std::nullopt;
}

std::optional<ValueType> numeric_comparison_type(std::span<const NodePtr> operands) {
    std::vector<std::optional<ValueType>> types;
    for (const NodePtr& operand : operands) {
        if (is_untyped_literal(*operand) || is_null_const(*operand)) continue;
        if (!operand->type || operand->boolean || !is_numeric_type(*operand->type)) {
            return std::nullopt;
        }
        types.push_back(operand->type);
    }
    const CommonType common = common_value_type(types);
    return common.clash ? std::nullopt : common.type;
}

std::optional<std::string> literal_input_refusal(ValueType type, std::string_view text) {
    // An integer past its type's range is out of range, not unreadable.
    const bool integer = type == ValueType::SmallInt || type == ValueType::Integer ||
                         type == ValueType::Serial || type == ValueType::BigInt;
    if (integer && is_integer_spelling(trim(text)) && !reads_as_number(type, text)) {
        return integer_text_range_error(integer_range_of(type), text);
    }
    const bool reads = is_numeric_type(type)        ? reads_as_number(type, text)
                       : type == ValueType::Boolean ? parse_boolean_text(trim(text)).has_value()
                                                    : true;
    if (reads) return std::nullopt;
    return "invalid input syntax for type " + type_display_name(type) + ": \"" + std::string(text) +
           "\"";
}

}  // namespace kivdb::expr

namespace kivdb::expr {
namespace {

// An operand of an arithmetic chain as its type is resolved: its type, and the quoted literal
// it is while it meets nothing.
struct ArithOperand {
    std::optional<ValueType> type;
    const Node* literal = nullptr;
};

// y op x: a quoted literal on either side is read as the number on the other.
std::optional<std::string> meet(ArithOperand& y, char op, const ArithOperand& x) {
    for (const auto& [literal, other] :
         {std::pair{y.literal, x.type}, std::pair{x.literal, y.type}}) {
        if (literal == nullptr || !other || !is_numeric_type(*other)) continue;
        if (auto refusal = literal_input_refusal(*other, literal->text)) return refusal;
    }
    y.type = y.type && x.type ? arithmetic_result_type(*y.type, op, *x.type)
                              : (y.type ? y.type : x.type);
    y.literal = nullptr;
    return std::nullopt;
}

// A value || joins as itself beside another: a string, an array, a jsonb or a bytea, or one of
// no known type (a quoted literal, NULL), which reads as the other side needs.
bool joins(const std::optional<ValueType>& type) {
    static constexpr ValueType kJoining[] = {ValueType::Text,  ValueType::Varchar,
                                             ValueType::Char,  ValueType::Array,
                                             ValueType::Jsonb, ValueType::Bytea};
    return !type ||
           std::find(std::begin(kJoining), std::end(kJoining), *type) != std::end(kJoining);
}

}  // namespace

std::optional<std::string> arithmetic_literal_refusal(const Node& chain,
                                                      const std::vector<bool>& quoted) {
    std::vector<ArithOperand> operands;
    for (std::size_t k = 0; k < chain.kids.size(); ++k) {
        const Node& kid = *chain.kids[k];
        // A record of the earlier log version holds current_date as such a literal: the date
        // it is, never a number.
        const bool literal = k < quoted.size() && quoted[k] && is_untyped_literal(kid) &&
                             !is_untyped_pinned_instant(kid);
        operands.push_back({kid.type, literal ? &kid : nullptr});
    }
    // * / % first, then + and - from the left, as the chain is computed.
    std::vector<ArithOperand> terms{operands[0]};
    std::vector<char> pending;
    for (std::size_t i = 0; i < chain.ops.size(); ++i) {
        const char op = chain.ops[i];
        if (op == '*' || op == '/' || op == '%') {
            if (auto refusal = meet(terms.back(), op, operands[i + 1])) return refusal;
        } else {
            terms.push_back(operands[i + 1]);
            pending.push_back(op);
        }
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (auto refusal = meet(terms[0], pending[i], terms[i + 1])) return refusal;
    }
    return std::nullopt;
}

namespace {

// The string types a stated value certainly has. TEXT is left out: the catalogs' name, regproc
// and regclass values are kept as text here, and PostgreSQL compares those with numbers.
bool is_string_type(ValueType type) {
    return type == ValueType::Varchar || type == ValueType::Char;
}

// Whether a string meets a number: both of a stated type, one a string, the other a number.
bool string_meets_number(const Node& a, const Node& b) {
    if (!is_stated(a) || !is_stated(b) || a.boolean || b.boolean) return false;
    return (is_string_type(*a.type) && is_numeric_type(*b.type)) ||
           (is_numeric_type(*a.type) && is_string_type(*b.type));
}

std::string missing_operator(const Node& a, std::string_view op, const Node& b) {
    return "operator does not exist: " + type_display_name(*a.type) + " " + std::string(op) + " " +
           type_display_name(*b.type);
}

constexpr std::string_view kCompareSymbols[] = {">=", "<=", "<>", "=", ">", "<"};

}  // namespace

std::optional<std::string> string_number_refusal(const Node& node) {
    if (node.kind == NodeKind::Compare && !node.fold && node.kids.size() == 2 &&
        node.sub < std::size(kCompareSymbols)) {
        if (!string_meets_number(*node.kids[0], *node.kids[1])) return std::nullopt;
        return missing_operator(*node.kids[0], kCompareSymbols[node.sub], *node.kids[1]);
    }
    if (node.kind != NodeKind::Arith) return std::nullopt;
    for (std::size_t i = 0; i < node.ops.size() && i + 1 < node.kids.size(); ++i) {
        if (string_meets_number(*node.kids[i], *node.kids[i + 1])) {
            return missing_operator(*node.kids[i], std::string(1, node.ops[i]), *node.kids[i + 1]);
        }
    }
    return std::nullopt;
}

std::optional<std::string> concat_operator_refusal(const Node& concat) {
    std::optional<ValueType> joined = concat.kids.empty() ? std::nullopt : concat.kids[0]->type;
    for (std::size_t k = 1; k < concat.kids.size(); ++k) {
        const std::optional<ValueType> next = concat.kids[k]->type;
        if (!joins(joined) && !joins(next)) {
            return "operator does not exist: " + type_display_name(*joined) + " || " +
                   type_display_name(*next);
        }
        const bool array = joined == ValueType::Array || next == ValueType::Array;
        joined = array ? ValueType::Array : (joined == next ? joined : ValueType::Text);
    }
    return std::nullopt;
}

}  // namespace kivdb::expr
