// The words of a condition as written: which may name a column, and which sources they name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

// Whether the word is one of a condition's keywords rather than a name (TRUE, AND, IS, ...).
bool is_condition_word(std::string_view token);

// Whether the name at [start, start + length) of `text` is a call's (followed by its
// parenthesis) or a type's (after `::` or AS).
bool names_call_or_type(std::string_view text, std::size_t start, std::size_t length);

// Whether `name` (quoted or not) is one of `names`, compared as SQL compares unquoted names.
bool names_one_of(const std::vector<std::string>& names, std::string_view name);

// Whether every word of `condition` that may name a column is qualified by one of `names`,
// with no sub-select in it: such a condition reads the same whatever other sources stand
// beside those it names.
bool names_only_qualified_by(std::string_view condition, const std::vector<std::string>& names);

}  // namespace kivdb
