// The procedural language's tokenizer.
#include "plsql/pl_tokens.h"

#include "core/text_util.h"

namespace kivdb {
namespace {

// Cuts procedural source text into a flat token list in a single left-to-right pass. The main loop
// first skips white space and comments, then picks a token kind from the current character and
// asks one of the end-finding helpers where that token stops. Tokens hold byte offsets into the
// caller's text, and only words, symbols and semicolons also carry text of their own. The order of
// the branches matters, because a prefixed literal such as E'x' would otherwise be read as a word.
bool is_word_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_word_char(char c) {
    return is_word_start(c) || (c >= '0' && c <= '9') || c == '$' || c == '#';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// End of the quoted token opened by `quote` at `i` (doubled quotes stay inside; with
// `escapes`, as in E'...', a backslash keeps the character after it inside too).
std::size_t quoted_end(std::string_view t, std::size_t i, char quote, bool escapes = false) {
    std::size_t j = i + 1;
    while (j < t.size()) {
        if (escapes && t[j] == '\\') {
            j += 2;
            continue;
        }
        if (t[j] == quote) {
            if (j + 1 < t.size() && t[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    // Reached when no closing quote was found. A backslash as the last byte pushes j one past the
    // end, so the size is returned and not j.
    return t.size();
}

// End of a dollar-quoted body at `i`, or 0 when `i` does not open one.
std::size_t dollar_end(std::string_view t, std::size_t i) {
    std::size_t j = i + 1;
    while (j < t.size() && t[j] != '$' && is_word_char(t[j]) && t[j] != '#') ++j;
    // A parameter such as $1 ends here with 0 and becomes the symbol "$" and a number. 0 cannot be
    // mistaken for a real end, which is at least i + 2.
    if (j >= t.size() || t[j] != '$') return 0;
    const std::string_view tag = t.substr(i, j - i + 1);
    // The closing tag must repeat the opening one exactly, so a $$ inside a $body$ text stays part
    // of it.
    const std::size_t close = t.find(tag, j + 1);
    return close == std::string_view::npos ? t.size() : close + tag.size();
}

std::size_t number_end(std::string_view t, std::size_t i) {
    std::size_t j = i;
    while (j < t.size() && is_digit(t[j])) ++j;
    // "1..5" is a range: the first dot does not start a fraction.
    if (j + 1 < t.size() && t[j] == '.' && t[j + 1] != '.') {
        ++j;
        while (j < t.size() && is_digit(t[j])) ++j;
    } else if (j + 1 == t.size() && t[j] == '.') {
        ++j;
    }
    if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
        // The exponent is looked at through k and accepted only when a digit follows: "2e-3" is
        // one number, while "2em" ends after the 2.
        std::size_t k = j + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
        if (k < t.size() && is_digit(t[k])) {
            while (k < t.size() && is_digit(t[k])) ++k;
            j = k;
        }
    }
    return j;
}

constexpr std::string_view kTwoCharSymbols[] = {
    ":=", "..", "<<", ">>", "||", "<=", ">=", "<>", "!=", "::", "=>", "**"};

}  // namespace

std::vector<PlToken> tokenize_plsql(std::string_view t) {
    std::vector<PlToken> out;
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
            const std::size_t nl = t.find('\n', i);
            i = nl == std::string_view::npos ? t.size() : nl + 1;
            continue;
        }
        if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            const std::size_t close = t.find("*/", i + 2);
            i = close == std::string_view::npos ? t.size() : close + 2;
            continue;
        }
        const std::size_t begin = i;
        if (c == '\'') {
            out.push_back({PlTokenKind::String, begin, quoted_end(t, i, '\''), {}});
        } else if ((c == 'E' || c == 'e' || c == 'N' || c == 'n') && i + 1 < t.size() &&
                   t[i + 1] == '\'') {
            const bool escapes = c == 'E' || c == 'e';
            out.push_back({PlTokenKind::String, begin, quoted_end(t, i + 1, '\'', escapes), {}});
        } else if (c == '"') {
            out.push_back({PlTokenKind::QuotedName, begin, quoted_end(t, i, '"'), {}});
        } else if (c == '$' && dollar_end(t, i) > 0) {
            out.push_back({PlTokenKind::Dollar, begin, dollar_end(t, i), {}});
        } else if (is_word_start(c)) {
            std::size_t j = i + 1;
            while (j < t.size() && is_word_char(t[j])) ++j;
            out.push_back({PlTokenKind::Word, begin, j, to_upper_ascii(t.substr(i, j - i))});
        } else if (is_digit(c) || (c == '.' && i + 1 < t.size() && is_digit(t[i + 1]) &&
                                   (i == 0 || t[i - 1] != '.'))) {
            // The look back at the previous character stops a dot that follows another dot from
            // starting a fraction.
            out.push_back({PlTokenKind::Number, begin, number_end(t, i), {}});
        } else if (c == ';') {
            out.push_back({PlTokenKind::Semicolon, begin, i + 1, ";"});
        } else {
            std::size_t len = 1;
            for (std::string_view two : kTwoCharSymbols) {
                // On the last byte substr yields one character, which matches no pair, so len
                // stays 1.
                if (t.substr(i, 2) == two) len = 2;
            }
            out.push_back({PlTokenKind::Symbol, begin, i + len, std::string(t.substr(i, len))});
        }
        // Every branch has pushed a token that ends past i, which is what makes the loop advance.
        i = out.back().end;
    }
    return out;
}

}  // namespace kivdb
