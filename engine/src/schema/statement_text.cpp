// Quote-aware cutting of statement text.
#include "schema/statement_text.h"

#include "core/text_util.h"

namespace kivdb {

std::string mask_upper(std::string_view text) {
    std::string out = to_upper_ascii(text);
    bool quoted = false;
    for (char& c : out) {
        if (c == '\'') {
            // A doubled quote needs no special case: it closes the literal and opens it again at
            // once, so 'O''Brien' becomes 'x''xxxxx'. An unclosed literal masks everything to the
            // end of the text.
            quoted = !quoted;
        } else if (quoted) {
            c = 'x';
        }
    }
    return out;
}

// The keyword must not be empty, as its first and last bytes are read.
std::optional<std::size_t> find_keyword(std::string_view masked, std::string_view keyword,
                                        std::size_t from) {
    while (from <= masked.size()) {
        std::size_t at = masked.find(keyword, from);
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t end = at + keyword.size();
        // A side of the keyword that is not itself a word byte, such as a parenthesis, needs no
        // boundary next to it.
        bool starts_word = at == 0 || !is_word_byte(masked[at - 1]) || !is_word_byte(keyword[0]);
        bool ends_word =
            end == masked.size() || !is_word_byte(masked[end]) || !is_word_byte(keyword.back());
        if (starts_word && ends_word) return at;
        // Moves on by one byte after a rejected match. Searching OFFSET SET for SET, the hit at 3
        // is refused because F stands before it, and the search from 4 finds the one at 7.
        from = at + 1;
    }
    return std::nullopt;
}

bool starts_with_keyword(std::string_view masked, std::string_view keyword) {
    std::string_view rest = trim_start(masked);
    std::optional<std::size_t> at = find_keyword(rest, keyword);
    // A match further along does not count; the keyword must stand at the very start.
    return at && *at == 0;
}

// Scanning begins at the opening parenthesis itself, which brings the depth to 1. In (a, ')', (b))
// the quoted one is passed over, the one at 11 closes the inner group and the result is 12.
std::optional<std::size_t> closing_paren(std::string_view text, std::size_t open) {
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = open; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
        } else if (!quoted && c == ')') {
            if (--depth == 0) return i;
        }
    }
    return std::nullopt;
}

// The pieces are views into `text`. For a, f(b, c), 'd,e' there are three: a, then f(b, c), then
// 'd,e'.
std::vector<std::string_view> split_top_level(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    if (trim(text).empty()) return pieces;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
        } else if (!quoted && c == ')') {
            --depth;
        } else if (!quoted && depth == 0 && c == separator) {
            pieces.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The text after the last separator is a piece even when it is blank, so "a," gives a and an
    // empty piece.
    pieces.push_back(trim(text.substr(start)));
    return pieces;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        // White space may take more than one byte, so the scan advances by the length reported.
        if (std::size_t ws = whitespace_length_at(text, i)) {
            i += ws;
            continue;
        }
        std::size_t start = i;
        int depth = 0;
        bool quoted = false;
        while (i < text.size()) {
            char c = text[i];
            if (!quoted && depth == 0 && whitespace_length_at(text, i) != 0) break;
            if (c == '\'') {
                quoted = !quoted;
            } else if (!quoted && c == '(') {
                ++depth;
            } else if (!quoted && c == ')' && depth > 0) {
                --depth;
            }
            ++i;
        }
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string unquote_literal(std::string_view text) {
    // The size test also keeps a lone quote, which is both first and last byte, from being taken
    // for a literal and making size minus 2 wrap around.
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::string(text);
    std::string out;
    std::string_view inner = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        // Skips the second quote of a doubled pair, as the first has already been copied.
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
}

std::string_view unquote_name(std::string_view name) {
    // Only the outer pair is removed; quotes within the name stay, and two quotes alone give an
    // empty name.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        return name.substr(1, name.size() - 2);
    }
    return name;
}

}  // namespace kivdb
