// Literal and comment blanking and whole-word keyword tests for statement recognition.
#include "core/keywords.h"

#include <algorithm>

#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::size_t kNpos = std::string_view::npos;

// Blanks [from, to) except newlines.
void blank_range(std::string& out, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < out.size(); ++i) {
        if (out[i] != '\n') out[i] = ' ';
    }
}

// A quoted name's byte as the recognition copy shows it: letters, digits, "_" and the bytes of
// non-ASCII characters as they are, every other ASCII byte (blanks, parentheses, commas,
// semicolons, quotes, operators) as "_", so nothing inside the name reads as syntax.
char masked_name_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || is_word_byte(c) ? c : '_';
}

// Whether the character at `pos` continues a name (Unicode white space does not, although
// its bytes are non-ASCII).
bool continues_name(std::string_view text, std::size_t pos) {
    return pos < text.size() && is_word_byte(text[pos]) && whitespace_length_at(text, pos) == 0;
}

}  // namespace

std::string blank_literals_and_comments(std::string_view sql) {
    // The bytes that can open a literal, a quoted name or a comment; all others stay as they are.
    static constexpr ByteSet kOpeners{"'\"-/$"};
    std::string out(sql);
    std::size_t i = 0;
    while ((i = kOpeners.next_in(sql, i)) < sql.size()) {
        const char c = sql[i];
        if (c == '\'') {
            const QuotedRun run = quoted_run(sql, i);
            blank_range(out, i + 1, run.closed ? run.end - 1 : run.end);
            i = run.end;
        } else if (c == '"') {
            const QuotedRun run = quoted_run(sql, i);
            const std::size_t body_end = run.closed ? run.end - 1 : run.end;
            for (std::size_t k = i + 1; k < body_end; ++k) out[k] = masked_name_byte(out[k]);
            i = run.end;
        } else if (const auto end = comment_end(sql, i)) {
            blank_range(out, i, *end);
            i = *end;
        } else if (const std::size_t tag = c == '$' ? dollar_quote_tag_length(sql, i) : 0) {
            const std::string_view delimiter = sql.substr(i, tag);
            const std::size_t close = sql.find(delimiter, i + tag);
            const std::size_t body_end = close == kNpos ? sql.size() : close;
            blank_range(out, i + tag, body_end);
            i = close == kNpos ? sql.size() : close + tag;
        } else {
            ++i;
        }
    }
    return out;
}

std::string recognition_copy(std::string_view sql) {
    std::string u = blank_literals_and_comments(sql);
    for (char& ch : u) ch = ascii_upper(ch);
    return u;
}

std::optional<std::size_t> match_leading_words(std::string_view text,
                                               std::initializer_list<std::string_view> words) {
    std::size_t pos = text.size() - trim_start(text).size();
    bool first = true;
    for (std::string_view word : words) {
        // A word ending in a name byte is never followed by one (checked below), so two such
        // words cannot match without white space between them.
        if (!first) {
            while (const std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
        }
        first = false;
        if (word.empty() || !istarts_with_ascii(text.substr(pos), word)) return std::nullopt;
        pos += word.size();
        if (is_word_byte(word.back()) && continues_name(text, pos)) return std::nullopt;
    }
    return pos;
}

std::optional<std::size_t> find_word(std::string_view text, std::string_view word,
                                     std::size_t from) {
    if (word.empty()) return std::nullopt;
    for (std::size_t at = ifind_ascii(text, word, from); at != kNpos;
         at = ifind_ascii(text, word, at + 1)) {
        const bool starts_clean = !is_word_byte(word.front()) || at == 0 ||
                                  !is_word_byte(text[at - 1]) ||
                                  whitespace_length_before(text, at) > 0;
        const bool ends_clean =
            !is_word_byte(word.back()) || !continues_name(text, at + word.size());
        if (starts_clean && ends_clean) return at;
    }
    return std::nullopt;
}

bool starts_with_keyword(std::string_view text, std::string_view keyword) {
    // Only the start is compared: searching the text for the word would read all of a long
    // statement (a multi-row INSERT) for every keyword asked about.
    const std::string_view t = trim_start(text);
    if (keyword.empty() || !iequals_ascii(t.substr(0, keyword.size()), keyword)) return false;
    return !is_word_byte(keyword.back()) || !continues_name(t, keyword.size());
}

}  // namespace kivdb
