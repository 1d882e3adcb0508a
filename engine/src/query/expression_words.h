// Telling, in an expression's text, the names of columns from the other words in it.
#pragma once

#include <string_view>

namespace kivdb {

// Whether the identifier at [start, end) of `text` names something other than a column: a
// keyword of an expression (AND, IS, NULL, CASE ...), a called function, or a type (after `::`
// or AS, or before a typed literal).
bool names_no_column(std::string_view text, std::size_t start, std::size_t end);

}  // namespace kivdb
