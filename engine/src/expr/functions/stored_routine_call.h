// The function row behind calls of stored functions in expressions (see the .cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "expr/functions/function_table.h"

namespace kivdb {

class Engine;

// A Call node with this row keeps the whole call text in `text`, the argument texts in `texts`
// and their compiled forms in `kids`; it calls the stored function of that name when run.
const FunctionDef& stored_routine_call_def();

// Where the argument list of the call `text` opens, when `text` is one call of a routine name
// (parts of letters, digits and underscores or double-quoted, joined by dots) whose
// parentheses close at its end: "my func"(1), app.total(x, y).
std::optional<std::size_t> stored_call_open(std::string_view text);

// The error text of the call `text` ("name(args)") when `engine` (null: none) has no routine
// of that name; empty when it has.
std::string unknown_routine_error(const Engine* engine, std::string_view text);

}  // namespace kivdb
