// Quoted tokens, comments, masking, and the readers of quoted literals and names.
#include "core/quoting.h"

#include "core/text_util.h"

namespace kivdb {

namespace {

// An E'...' literal: the quote follows a lone E (not the end of a longer word).
bool opens_escape_string(std::string_view text, std::size_t quote_pos) {
    // A quote at the very start has no byte before it to read.
    if (quote_pos == 0) return false;
    const char e = text[quote_pos - 1];
    // In E'a\'b' the E stands alone, so backslashes escape. In type'x' the e ends a longer word,
    // so the quote opens a plain literal.
    return (e == 'E' || e == 'e') && !(quote_pos >= 2 && is_word_byte(text[quote_pos - 2]));
}

// The content of a token quoted with `quote` at both ends, a doubled quote read as one.
std::string undouble(std::string_view inner, char quote) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        // The first quote of a pair is already written, so only the second is skipped: a''b gives
        // a'b.
        if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
    }
    return out;
}

// Whether `text` is exactly one closed token quoted with `quote`.
bool is_one_quoted_token(std::string_view text, char quote) {
    if (text.empty() || text.front() != quote) return false;
    const QuotedRun run = quoted_run(text, 0);
    // The run must end where the text does: 'a' || 'b' starts and ends with a quote, but its first
    // run closes at 3.
    return run.closed && run.end == text.size();
}

}  // namespace

// End of the nested /* */ comment that opens at `open`.
std::size_t block_comment_end(std::string_view text, std::size_t open) {
    std::size_t depth = 0;
    std::size_t i = open;
    while (i + 1 < text.size()) {
        if (text[i] == '/' && text[i + 1] == '*') {
            ++depth;
            i += 2;
        } else if (text[i] == '*' && text[i + 1] == '/') {
            i += 2;
            if (--depth == 0) return i;
        } else {
            ++i;
        }
    }
    return text.size();
}

QuotedRun quoted_run(std::string_view text, std::size_t pos) {
    // An end equal to `pos` is how callers learn that no quoted token opens here; an unclosed one
    // ends at the text's size instead.
    if (pos >= text.size() || (text[pos] != '\'' && text[pos] != '"')) return {pos, false};
    const char quote = text[pos];
    const bool backslash = quote == '\'' && opens_escape_string(text, pos);
    std::size_t i = pos + 1;
    // Without backslash escapes only the quote itself matters: jump from one to the next.
    while (!backslash) {
        const std::size_t at = text.find(quote, i);
        if (at == std::string_view::npos) return {text.size(), false};
        if (at + 1 < text.size() && text[at + 1] == quote) {
            i = at + 2;
            continue;
        }
        return {at + 1, true};
    }
    while (i < text.size()) {
        const char c = text[i];
        if (backslash && c == '\\') {
            // A backslash as the last byte takes i past the end. The loop then stops and the
            // text's size is returned, not i.
            i += 2;
        } else if (c == quote && i + 1 < text.size() && text[i + 1] == quote) {
            i += 2;
        } else if (c == quote) {
            return {i + 1, true};
        } else {
            ++i;
        }
    }
    return {text.size(), false};
}

// A dollar-quoted literal ($$…$$, $tag$…$tag$) counts as quoted too, so a quote or comma
// inside its body ($$it's$$) never splits the text around it.
std::optional<std::size_t> quoted_token_end(std::string_view text, std::size_t pos) {
    if (const std::size_t tag = dollar_quote_tag_length(text, pos)) {
        // The closing tag must match the opening one, dollars included, and is sought only behind
        // it. For $a$x$a$ the tag length is 3, the close is found at 4 and the token ends at 7.
        const std::size_t close = text.find(text.substr(pos, tag), pos + tag);
        return close == std::string_view::npos ? text.size() : close + tag;
    }
    const QuotedRun run = quoted_run(text, pos);
    return run.end == pos ? std::nullopt : std::optional<std::size_t>(run.end);
}

std::optional<std::size_t> comment_end(std::string_view text, std::size_t pos) {
    // Called at every byte by the walks: two byte compares before anything else.
    if (pos + 1 >= text.size() || (text[pos] != '-' && text[pos] != '/')) return std::nullopt;
    if (text[pos] == '-' && text[pos + 1] == '-') {
        const std::size_t line_end = text.find('\n', pos);
        // The newline is left outside the comment, so a walk resuming here still meets it as white
        // space.
        return line_end == std::string_view::npos ? text.size() : line_end;
    }
    if (text[pos] == '/' && text[pos + 1] == '*') return block_comment_end(text, pos);
    return std::nullopt;
}

std::size_t dollar_quote_tag_length(std::string_view text, std::size_t pos) {
    // A dollar directly after a word byte, as in a$b$, belongs to that word and opens nothing.
    if (pos >= text.size() || text[pos] != '$' || (pos > 0 && is_word_byte(text[pos - 1]))) {
        return 0;
    }
    std::size_t i = pos + 1;
    // A tag cannot start with a digit, which keeps parameters such as $1 from opening a literal.
    if (i < text.size() && is_ascii_digit(text[i])) return 0;
    while (i < text.size() && is_word_byte(text[i])) ++i;
    // The length counts both dollars: 2 for $$, 5 for $tag$.
    return (i < text.size() && text[i] == '$') ? i + 1 - pos : 0;
}

std::string mask_upper(std::string_view text) {
    static constexpr ByteSet kQuotes{"'\""};
    std::string out = to_upper_ascii(text);
    std::size_t i = 0;
    while ((i = kQuotes.next_in(text, i)) < text.size()) {
        const QuotedRun run = quoted_run(text, i);
        // Only the content is overwritten and the length stays the same, so positions in the mask
        // hold in `text`: a'b' becomes A'x'. An unclosed run has no closing quote to keep and is
        // masked to its end.
        for (std::size_t j = i + 1; j < (run.closed ? run.end - 1 : run.end); ++j) out[j] = 'x';
        i = run.end;
    }
    return out;
}

std::string unquote_literal(std::string_view text) {
    // A lone quote is both front and back; without the size test, size() - 2 would wrap around.
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::string(text);
    return undouble(text.substr(1, text.size() - 2), '\'');
}

std::optional<std::string> read_quoted_literal(std::string_view text) {
    if (!is_one_quoted_token(text, '\'')) return std::nullopt;
    // A closed token has at least its two quotes, so the subtraction cannot wrap.
    return undouble(text.substr(1, text.size() - 2), '\'');
}

std::string_view trim_quotes(std::string_view text) {
    std::string_view t = trim(text);
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    return t;
}

// Strips every quote at either end before merging doubled ones, so '''a''' gives a, where
// unquote_literal gives 'a'.
std::string unquote_sql_literal(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    return undouble(t, '\'');
}

std::string unquote_name(std::string_view name) {
    if (!is_one_quoted_token(name, '"')) return std::string(name);
    return undouble(name.substr(1, name.size() - 2), '"');
}

namespace {

// The parts of a qualified name cut at the dots outside double quotes, each trimmed and read.
template <typename Read>
std::vector<std::string> qualified_parts(std::string_view name, Read read) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    walk_outside_quotes(name, 0, [&](std::size_t i) {
        if (name[i] == '.') {
            parts.push_back(read(trim(name.substr(start, i - start))));
            start = i + 1;
        }
        return false;
    });
    // The part behind the last dot is added even when there is no dot, so the result is never
    // empty; read_qualified_name relies on that for back().
    parts.push_back(read(trim(name.substr(start))));
    return parts;
}

}  // namespace

std::vector<std::string> split_qualified_name(std::string_view name) {
    return qualified_parts(name, unquote_name);
}

// Unquoted words fold to lower case and quoted ones keep theirs: Foo reads as foo, "Foo" as Foo.
std::string read_sql_name(std::string_view word) {
    if (is_one_quoted_token(word, '"')) return unquote_name(word);
    return to_lower_ascii(word);
}

std::vector<std::string> read_sql_name_parts(std::string_view name) {
    return qualified_parts(name, read_sql_name);
}

std::string read_schema_name(std::string_view written) {
    std::vector<std::string> parts = read_sql_name_parts(written);
    // The schema is the part before the last: s for db.s.t, and empty for a bare t.
    return parts.size() > 1 ? std::move(parts[parts.size() - 2]) : std::string();
}

QualifiedName read_qualified_name(std::string_view written) {
    // Split without case folding, so unquoted parts keep the case they were written in, unlike in
    // read_schema_name.
    std::vector<std::string> parts = split_qualified_name(written);
    QualifiedName out;
    out.name = std::move(parts.back());
    if (parts.size() > 1) out.schema = std::move(parts[parts.size() - 2]);
    return out;
}

std::optional<std::vector<std::string>> read_name_reference(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (true) {
        const QuotedRun run = quoted_run(text, i);
        if (run.end > i) {
            // quoted_run accepts single quotes too, but a string literal is no name.
            if (!run.closed || text[i] != '"') return std::nullopt;
            parts.push_back(undouble(text.substr(i + 1, run.end - i - 2), '"'));
            i = run.end;
        } else {
            const std::size_t start = i;
            while (i < text.size() && is_word_byte(text[i])) ++i;
            // An empty part fails here, which refuses an empty text, "a..b" and a trailing dot as
            // in "a."; blanks are refused as well.
            if (i == start || is_ascii_digit(text[start])) return std::nullopt;
            parts.emplace_back(text.substr(start, i - start));
        }
        if (i == text.size()) return parts;
        if (text[i] != '.') return std::nullopt;
        ++i;
    }
}

namespace {

// The text between two `quote`s, each `quote` inside it doubled.
std::string quoted_with(std::string_view text, char quote) {
    // The reverse of undouble: it's between single quotes becomes 'it''s'.
    std::string out(1, quote);
    for (char c : text) {
        out.push_back(c);
        if (c == quote) out.push_back(quote);
    }
    out.push_back(quote);
    return out;
}

}  // namespace

std::string quoted_name(std::string_view name) { return quoted_with(name, '"'); }

std::string quoted_literal(std::string_view text) { return quoted_with(text, '\''); }

}  // namespace kivdb
