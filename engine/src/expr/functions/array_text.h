// Array values of expressions: texts in braces with unquoted elements joined by ",", such
// as {a,b,c}; ARRAY[...] constructors are read as arrays too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/functions/function_table.h"

namespace kivdb::fn {

// The elements of an array text, or nothing when the value is not one.
std::optional<std::vector<std::string>> array_elements(std::string_view value);
std::string array_text(const std::vector<std::string>& elements);

// The elements of an array text, or of a catalog vector (int2vector, oidvector: numbers
// separated by blanks, as pg_index.indkey holds them, none in an empty text); nothing when the
// value is neither.
std::optional<std::vector<std::string>> array_or_vector_elements(std::string_view value);

// An argument that may be written ARRAY[...] (its elements are evaluated) or evaluate to an
// array text. The argument's value (NULL or an error) when it is not an array.
struct ArrayArg {
    std::optional<std::vector<std::string>> elements;
    std::string value;
};
ArrayArg array_arg(const CallArgs& args, std::string_view piece);

}  // namespace kivdb::fn
