// LIKE patterns over Unicode scalar values.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace kivdb {

// SQL LIKE over Unicode scalar values: "%" any run, "_" one character, and the escape
// character (a backslash unless the statement names another, none when `escape` is empty)
// makes the next character stand for itself. With `fold`, both texts are lower-cased first.
// nullopt when the pattern ends with the escape character or `escape` is longer than one
// character: PostgreSQL refuses both (22025).
std::optional<bool> like_match(std::string_view text, std::string_view pattern, bool fold,
                               std::string_view escape = "\\");

// Whether `pattern` ends with an escape character that escapes nothing.
bool like_pattern_valid(std::string_view pattern, std::string_view escape = "\\");

}  // namespace kivdb
