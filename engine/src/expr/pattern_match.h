// The engine's two text matchers: LIKE patterns and the "~" character-set or substring match.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace kivdb {

// SQL LIKE over Unicode scalar values: "%" any run, "_" one character, no escape character.
// With `fold`, both texts are lower-cased first.
bool like_match(std::string_view text, std::string_view pattern, bool fold);

// A pattern holding "[" is a set of characters (bracket groups with ranges; everything
// outside brackets ignored) and matches the first maximal run of set members; any other
// pattern is a plain substring. The match's byte offsets, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> pattern_match(std::string_view text,
                                                                 std::string_view pattern);

}  // namespace kivdb
