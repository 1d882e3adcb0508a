// The procedural language's tokens: one pass over a body text, so that statements are cut by
// tokens (never by lines) and keywords inside literals, quoted names and comments are never seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

enum class PlTokenKind : std::uint8_t {
    Word,        // identifier or keyword (letters, digits, '_', '$', '#')
    Number,      // digits with an optional fraction and exponent
    String,      // a single-quoted literal (E'' and N'' prefixes included)
    QuotedName,  // a double-quoted identifier
    Dollar,      // a dollar-quoted body ($$ ... $$ or $tag$ ... $tag$)
    Symbol,      // punctuation and operators, one or two characters (":=", "..", "<<", "||", ...)
    Semicolon,
};

struct PlToken {
    PlTokenKind kind;
    std::size_t begin;  // byte offsets into the text
    std::size_t end;
    std::string upper;  // Word: the word upper-cased; Symbol: the symbol; otherwise empty
};

// Tokens of `text`; comments and white space are skipped. An unterminated literal, quoted name
// or comment runs to the end of the text. Never fails.
std::vector<PlToken> tokenize_plsql(std::string_view text);

}  // namespace kivdb
