// The nesting a statement text may have before any work is spent on it: parsing and
// evaluating recurse once per parenthesis and per prefix operator, and each level re-reads
// the text inside it, so an absurdly deep text is refused by one linear scan up front.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.h"

namespace kivdb {

// Deeper than any expression the compiler accepts, so nothing that could run is refused.
inline constexpr std::size_t kMaxTextNesting = 1000;

// Fails with "stack depth limit exceeded" when parentheses and CASE expressions (outside
// literals and comments) nest deeper than kMaxTextNesting, or more prefix operators ("-", "+", "~", NOT) than that
// follow each other.
Status check_text_nesting(std::string_view sql);

}  // namespace kivdb
