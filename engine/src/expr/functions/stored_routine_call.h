// The function row behind calls of stored functions in expressions (see the .cpp).
#pragma once

#include <string>
#include <string_view>

#include "expr/functions/function_table.h"

namespace kivdb {

class Engine;

// A Call node with this row keeps the whole call text in `text`, the argument texts in `texts`
// and their compiled forms in `kids`; it calls the stored function of that name when run.
const FunctionDef& stored_routine_call_def();

// The error text of the call `text` ("name(args)") when `engine` (null: none) has no routine
// of that name; empty when it has.
std::string unknown_routine_error(const Engine* engine, std::string_view text);

}  // namespace kivdb
