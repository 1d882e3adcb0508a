// Evaluators of the node kinds that live in their own files.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "expr/expr_node.h"

namespace kivdb::expr {

bool compare_holds(CompareOp op, int three_way);

std::string eval_cast_as(const Node& n, const EvalEnv& env);
// The value text `v` (neither NULL nor an error) of `operand` cast to `array_type` (INTEGER[],
// TEXT[], ...): read as array input, each element cast to the element type from the operand's
// element type (a number as a number is cast, a text as a text is), written back in the array's
// output form. A catalog vector ("1 2") reads as the array of its numbers.
std::string cast_to_array(const std::string& v, std::string_view array_type, const Node& operand,
                          const EvalEnv& env);
// The operand's value `v` cast to boolean: an integer operand is true when it is not zero, a
// text must spell a boolean; `true_text` and `false_text` are the spellings of the result.
std::string boolean_cast(const Node& operand, std::string_view v, std::string_view true_text,
                         std::string_view false_text);
// A boolean operand's value `v` cast to the integer type `type`: 1 or 0 for INTEGER, the
// refusal for the other widths (no cast from boolean to them); nullopt when the operand is no
// boolean.
std::optional<std::string> boolean_to_integer(const Node& operand, std::string_view v,
                                              std::string_view type);
// The operand's value `v` (neither NULL nor an error) cast to the integer type `type`: a
// boolean 1 or 0, a number rounded as its type rounds (a float half to even, a NUMERIC half
// away from zero), a text read as integer input; "... out of range" beyond the type.
std::string integer_cast(const Node& operand, const std::string& v, std::string_view type);
// A boolean operand's value `v` as a text: true or false, as PostgreSQL spells a boolean cast
// to text; any other operand's value as it is.
std::string boolean_as_text(const Node& operand, std::string v);
// A value cast to a text type `type` (TEXT, VARCHAR(n), CHAR(n)), `bound` its n or 0: a boolean
// as its word, a CHAR without its padding, cut to n characters, and blank-padded to n for CHAR.
std::string text_cast(const Node& operand, std::string v, std::string_view type,
                      std::size_t bound);
std::string eval_text_search(const Node& n, const EvalEnv& env);
std::string eval_json(const Node& n, const EvalEnv& env);
// Whether the node yields a jsonb value: a cast to JSONB, a JSON or JSONB column, an
// extraction from either, or a jsonb function.
bool yields_jsonb(const Node& n, const EvalEnv& env);
// Whether the node's value is an array: an array column, cast or call, or a slice.
bool yields_array(const Node& n, const EvalEnv& env);
// jsonb's || over the pieces' texts, left to right.
std::string jsonb_concat(const std::vector<std::string>& pieces);
// jsonb's - : a key (or string elements), an array position, or a text array of keys.
std::string jsonb_delete(const std::string& document, const Node& operand,
                         const std::string& value);
// jsonb's three-way order of two texts, or the error text of one that is no JSON.
std::variant<int, std::string> jsonb_compare(const std::string& a, const std::string& b);
std::string eval_subscript(const Node& n, const EvalEnv& env);
std::string eval_arith(const Node& n, const EvalEnv& env);
// The value eval_arith gives a chain of + - * over NUMERIC and integer columns and number
// literals, computed on their coefficients without going through text; nothing for any other
// expression or when 128 bits are not enough.
std::optional<Value> eval_arith_exact(const Node& n, const EvalEnv& env);
std::string eval_regex_match(const Node& n, const EvalEnv& env);
// MATCH ... AGAINST and CONTAINS: "t" when the row's value holds every search word, else "f".
std::string eval_fulltext_match(const Node& n, const EvalEnv& env);

}  // namespace kivdb::expr
