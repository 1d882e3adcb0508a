// The narrow door through which the expression evaluators call a stored function (or a
// package function) without including the procedural language above them.
//
// The one definition lives with the routines (plsql/routine_calls.cpp), bound at link time
// like run_nested_statement.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivdb {

class Engine;

// Whether `name` (as written, any case; "pkg.member" for a package member) names a stored
// function or procedure the engine can call now.
bool is_stored_routine_name(const Engine& engine, std::string_view name);

// Calls the stored function `name` with argument value texts (the NULL mark for NULL). The
// result is the value text, or an error text (see expr/value_text.h) carrying the function's
// error; the caller holds the engine lock.
std::string call_stored_function(Engine& engine, std::string_view name,
                                 std::span<const std::string> values);

}  // namespace kivdb
