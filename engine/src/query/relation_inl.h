// Identifier scanning used by name rewriting and correlated-subquery binding.
#pragma once

#include <string_view>

#include "core/text_util.h"

namespace kivdb {

// Walks SQL text once, left to right, and hands the visitor the offset, length and text of each
// name it finds. String literals are skipped, so a word inside quotes is not reported. A dotted or
// double-quoted chain such as a."b c".d arrives as one piece.
template <typename Visit>
void for_each_identifier(std::string_view text, Visit&& visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'') {
            // Skip the literal; '' inside flips twice.
            ++i;
            while (i < text.size() && text[i] != '\'') ++i;
            ++i;
            continue;
        }
        const bool starts = is_ascii_alpha(c) || c == '_' || c == '"';
        // A name cannot start inside a word or right after a dollar sign, so neither the x of 1x
        // nor the tag of $tag$ is visited.
        if (!starts || (i > 0 && (is_word_byte(text[i - 1]) || text[i - 1] == '$'))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size()) {
            if (text[j] == '"') {
                const std::size_t close = text.find('"', j + 1);
                if (close == std::string_view::npos) break;
                j = close + 1;
            } else if (is_word_byte(text[j]) || text[j] == '.' || text[j] == '$') {
                ++j;
            } else {
                break;
            }
        }
        // Only an opening double quote without a partner leaves j at i; stepping over it keeps the
        // loop moving.
        if (j == i) {
            ++i;
            continue;
        }
        visit(i, j - i, text.substr(i, j - i));
        i = j;
    }
}

}  // namespace kivdb
