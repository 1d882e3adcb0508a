// The full-text word test.
#include "expr/fulltext_match.h"

#include <algorithm>

#include "compat/call_text.h"
#include "core/text_util.h"

namespace kivdb {

// Cuts the search text into lower-cased words, then tests a value's text for them by plain
// substring search.
std::vector<std::string> fulltext_words(std::string_view search) {
    std::vector<std::string> words;
    for (std::string_view word : plain_words(search)) words.push_back(to_lower_ascii(word));
    return words;
}

bool fulltext_text_matches(std::span<const std::string> words, std::string_view text) {
    if (words.empty()) return true;
    const std::string lowered = to_lower_ascii(text);
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        // Word boundaries play no part: "cat" matches "Concatenate". The words must arrive
        // lower-cased, as only the text is lowered here.
        return lowered.find(word) != std::string::npos;
    });
}

}  // namespace kivdb
