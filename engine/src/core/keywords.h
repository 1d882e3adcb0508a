// Statement recognition helpers: a copy of a statement with literals and comments blanked, and
// whole-word keyword tests over it.
//
// Recognisers run on U, the statement upper-cased with blank_literals_and_comments applied, so
// a keyword inside a string, a dollar-quoted body or a comment never matches. Both transforms
// keep every byte at its position, so an offset found in U cuts the original text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// A copy of `sql` of the same length in which the contents of string literals ('...' with ''
// inside, E'...' with backslash escapes, $tag$...$tag$) are blanks, their delimiters kept, and
// comments (-- to the end of the line, nested /* */) are blanks entirely; newlines stay.
// In a double-quoted name, bytes that are not letters, digits, "_" or non-ASCII become "_", so
// no syntax is found inside a name. An unterminated literal, name or comment reaches the end.
std::string blank_literals_and_comments(std::string_view sql);

// The recognition copy U: blank_literals_and_comments, then ASCII upper-casing.
std::string recognition_copy(std::string_view sql);

// When `text` begins (after white space) with `words` as whole words, any case, separated by
// white space, the offset just after the last word; otherwise nullopt. A word is whole when
// the byte after it (if the word ends in a letter, digit or "_") does not continue a name, so
// "CREATE TABLES" does not start with "CREATE", "TABLE".
std::optional<std::size_t> match_leading_words(std::string_view text,
                                               std::initializer_list<std::string_view> words);

template <typename... Words>
bool starts_with_words(std::string_view text, Words... words) {
    return match_leading_words(text, {std::string_view(words)...}).has_value();
}

// Offset of the first whole-word occurrence of `word` (any case) at or after `from`.
std::optional<std::size_t> find_word(std::string_view text, std::string_view word,
                                     std::size_t from = 0);

// Whether `text` begins (after white space) with `keyword` as whole words, any case; the
// words of `keyword` stand one blank apart, as in "IF EXISTS".
bool starts_with_keyword(std::string_view text, std::string_view keyword);

}  // namespace kivdb
