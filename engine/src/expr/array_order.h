// The order of arrays: element by element in their element type's order, as PostgreSQL orders
// them, so that {9} < {10} for integer[] while {10} < {9} for text[].
#pragma once

#include <string_view>

#include "core/result.h"
#include "core/value.h"

namespace kivdb::expr {

// Three-way order of two array texts whose elements are of type `element`: the first pair of
// elements that differ decides (a NULL element after every other, two NULLs alike); when every
// shared element is equal, the array with fewer elements comes first, then the one of fewer
// dimensions, then by dimension lengths and lower bounds. Error "malformed array literal: ..."
// for a text that is no array.
Result<int> compare_arrays(std::string_view a, std::string_view b, ValueType element);

// The text of an array whose equal elements are written alike (a NUMERIC 1.0 as 1), so that two
// arrays equal in compare_arrays share one text: the key of groups and DISTINCT. A text that is
// no array stays as it is.
std::string array_equality_text(std::string_view array, ValueType element);

}  // namespace kivdb::expr
