// The text match of MATCH(column) AGAINST('words') and CONTAINS(column, 'words'): a row matches
// when its value's text, lower-cased, holds every lower-cased word of the search text as a
// substring. NULL values and deleted rows never match; only the text part of a value takes part.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

// The search text cut at white space, each word lower-cased.
std::vector<std::string> fulltext_words(std::string_view search);

// Whether the lower-cased `text` holds every word (with no words, every text matches).
bool fulltext_text_matches(std::span<const std::string> words, std::string_view text);

}  // namespace kivdb
