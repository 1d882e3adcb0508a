// How CASE, COALESCE and NULLIF resolve the types of the values they may yield, as
// PostgreSQL's common type resolution does: numbers widen to the widest, a quoted literal takes
// the resolved type (and must read in it), and two typed values of unrelated types are refused.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "expr/expr_node.h"

namespace kivdb::expr {

// The positions of the values a CASE, COALESCE or NULLIF may yield, in the order PostgreSQL
// resolves them (a CASE's ELSE first); empty for any other node.
std::vector<std::size_t> result_positions(const Node& node);

// The common type of the typed values among the results (the first typed one's where they
// cannot be matched); nullopt when none is typed.
std::optional<ValueType> resolved_branch_type(const Node& node);

// PostgreSQL's refusal of the results, compiled and typed: "CASE types text and integer cannot
// be matched" (42804) for typed values of unrelated types, "invalid input syntax for type
// integer: \"x\"" (22P02) for a quoted literal that does not read as the numbers beside it.
std::optional<std::string> branch_type_refusal(const Node& node);

// PostgreSQL's refusal of a quoted literal in an arithmetic chain that does not read as the
// number it meets: '1.5' + 1 reads '1.5' as an integer (22P02). `quoted` says which of the
// chain's operands were written as quoted literals.
std::optional<std::string> arithmetic_literal_refusal(const Node& chain,
                                                      const std::vector<bool>& quoted);

// PostgreSQL's refusal of || between two values of which neither is a string, an array, a
// jsonb or a bytea: "operator does not exist: integer || integer" (42883).
std::optional<std::string> concat_operator_refusal(const Node& concat);

// The number type a comparison's typed operands resolve to (prod_id = '1.5' compares in
// integer), which its quoted literals must read as; nullopt when an operand is of another type
// or none is typed.
std::optional<ValueType> numeric_comparison_type(std::span<const NodePtr> operands);

// PostgreSQL's refusal of a comparison or an arithmetic operator between a character varying or
// character value and a number whose types are both stated (a column, a cast, a typed constant):
// "operator does not exist: character varying = integer" (42883). An untyped literal reads as the
// other side's type instead.
std::optional<std::string> string_number_refusal(const Node& node);

// PostgreSQL's name of a type in a message ("integer", "timestamp without time zone").
std::string type_display_name(ValueType type);

// PostgreSQL's refusal of an unknown literal's text read as `type`, as a number or a boolean:
// "invalid input syntax for type integer: \"a\"" (22P02); nullopt when it reads, or when the
// type is neither.
std::optional<std::string> literal_input_refusal(ValueType type, std::string_view text);

}  // namespace kivdb::expr
