// Argument readers shared by the function families: numbers with PostgreSQL's input errors,
// raw argument evaluation and the bound on the size of built results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "expr/functions/function_table.h"

namespace kivdb::fn {

// Functions that build text refuse results beyond this many bytes rather than exhaust memory.
inline constexpr std::size_t kMaxResultBytes = 100u * 1024u * 1024u;

// "##ERR##requested length too large": the error of a result beyond kMaxResultBytes.
std::string too_large_error();

// The text a numeric argument stands for. A float literal evaluates to its two-decimal form,
// so when the argument is itself a number its own digits are used and none are lost.
std::string number_text(const CallArgs& args, std::size_t i);

// A boolean argument's value `v` as a boolean's text output writes it: t or f; any other
// argument's value as it is.
std::string boolean_letter(const CallArgs& args, std::size_t i, std::string v);

// The argument read as a double / a signed 64-bit integer; the error names the bad input the
// way PostgreSQL does ("invalid input syntax for type double precision: \"abc\"").
Result<double> float_arg(const CallArgs& args, std::size_t i);
Result<std::int64_t> int_arg(const CallArgs& args, std::size_t i);
// As int_arg, within the signed 32-bit range ("integer out of range" beyond it).
Result<std::int32_t> int32_arg(const CallArgs& args, std::size_t i);

// Evaluates a piece of a raw argument text against the call's row.
std::string eval_piece(const CallArgs& args, std::string_view text);

// Cuts at commas outside single quotes, parentheses, brackets and braces, so that
// ARRAY[1,2] and [1,2] stay one argument; pieces trimmed.
std::vector<std::string_view> split_arguments(std::string_view text);

// Every single quote removed at both ends.
std::string_view strip_quotes(std::string_view text);

}  // namespace kivdb::fn
