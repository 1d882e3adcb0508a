// Comparison of values as their type orders them, not as their texts look: '9:00' beside a TIME
// is nine o'clock, '2024-5-1' beside a DATE the first of May, and '09' beside a text is no 9.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/value.h"
#include "expr/expr_node.h"

namespace kivdb::expr {

// A quoted literal of no declared type: it takes the type of what it meets.
bool is_untyped_literal(const Node& n);
// Whether an untyped literal added to or taken from an operand of type `other` (`op` '+' or
// '-') is interval input, as PostgreSQL resolves it: beside an interval, and added to a
// timestamp or a time of day (now() + '1 hour').
bool takes_interval_beside(std::optional<ValueType> other, char op);
// An untyped literal that begins with a date ('2024-01-31 10:00:00+00', '2024-01-31') or is a
// time of day with its zone ('04:10:00.123+00') in a log record that pinned its clock calls
// untyped (core/untyped_instants.h): the instant a call gave, which keeps its date and time
// arithmetic beside an interval or a number of days instead of being read as interval input
// or a number.
bool is_untyped_pinned_instant(const Node& n);
// DATE, TIMESTAMP, TIMESTAMPTZ, TIME and TIMETZ: the types compared here.
bool is_ordered_datetime(ValueType t);

// The type operands compare in: a DATE, TIMESTAMP, TIMESTAMPTZ or TIME that the typed ones
// share (a DATE beside a timestamp widens to it, a TIMESTAMP beside a TIMESTAMPTZ to that),
// the others being quoted literals of no declared type. nullopt when any operand has another
// type or an unknown one: those compare as before, by their texts.
std::optional<ValueType> comparison_type(std::span<const NodePtr> operands);
std::optional<ValueType> comparison_type(std::span<const Node* const> operands);
std::optional<ValueType> comparison_type(const Node& a, const Node& b);

// TEXT, VARCHAR and CHAR: the types whose values compare as texts.
bool is_text_like(ValueType t);

// Whether two operands compare as texts, whatever their texts look like: both are of a text
// type, or one is and the other is a quoted literal of no declared type (which takes its type),
// or both are such literals (PostgreSQL resolves unknown beside unknown as text).
bool compares_as_text(const Node& a, const Node& b);
// The same over the operands of GREATEST or LEAST: each of a text type or a quoted literal of no
// declared type (NULL aside), at least one operand given.
bool compares_as_text(std::span<const Node* const> operands);

// Three-way order of two non-NULL operand texts that compare as texts, byte by byte as the C
// collation orders them; a CHAR operand, or a literal beside one, drops its trailing blanks as
// PostgreSQL's bpchar comparison does.
int text_order(const Node& a, std::string_view av, const Node& b, std::string_view bv);

// Three-way order of two non-NULL value texts read as `type`; the error is PostgreSQL's input
// error of the text that does not read ("date/time field value out of range: \"25:00\"").
Result<int> compare_as(ValueType type, std::string_view a, std::string_view b);

// A value text read as `type` and written in that type's form ('9:00' as a TIME is
// "09:00:00"), or the input error of a text that does not read.
Result<std::string> value_text_as(ValueType type, std::string_view v);

// The input error of the first untyped literal among `operands` that does not read as the type
// they compare in, so that a comparison with '25:00' is refused before any row is read.
std::optional<std::string> unreadable_literal(std::span<const NodePtr> operands);

}  // namespace kivdb::expr
