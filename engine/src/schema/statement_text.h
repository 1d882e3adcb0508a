// Quote-aware cutting of statement text for the table and row statements: keyword search that
// never matches inside a string literal, parenthesis matching, list and word splitting.
// Positions found in a masked copy are valid in the text as written (same length).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

// ASCII upper-cased copy in which the bytes inside single-quoted literals are replaced by 'x'
// (the quotes themselves stay), so keyword searches see only SQL outside literals.
std::string mask_upper(std::string_view text);

// First offset at or after `from` where `keyword` (upper-case, may hold blanks) stands as whole
// words in a masked text: the bytes around the match are not word bytes.
std::optional<std::size_t> find_keyword(std::string_view masked, std::string_view keyword,
                                        std::size_t from = 0);
// Whether the masked text begins with `keyword` as whole words (leading white space skipped).
bool starts_with_keyword(std::string_view masked, std::string_view keyword);

// Offset of the ")" closing the "(" at `open`, skipping literals; nothing when never closed.
std::optional<std::size_t> closing_paren(std::string_view text, std::size_t open);

// Pieces between top-level `separator`s (outside literals and parentheses), each trimmed.
// An empty or blank text gives no pieces.
std::vector<std::string_view> split_top_level(std::string_view text, char separator = ',');

// White-space separated words; a quoted literal or a parenthesised group (with anything glued to
// it, as in NUMERIC(10, 2) or f(a, b)) stays inside its word.
std::vector<std::string_view> split_words(std::string_view text);

// The text of a single-quoted literal ('O''Brien' -> O'Brien); other texts are returned as given.
std::string unquote_literal(std::string_view text);
// A name with one pair of surrounding double quotes removed.
std::string_view unquote_name(std::string_view name);

}  // namespace kivdb
