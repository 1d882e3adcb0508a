/*
 * Cuts a dump into lines, gathers lines into statements and takes names and lists out of them.
 * DumpLines holds the lines, and its gathering methods move the caller's index past what they
 * read, so calls follow one another through the dump. The free functions then work on a gathered
 * statement: one finds the text after a keyword, another scans the name there with its quotes
 * still on, and the object-name functions unquote and lower-case it. What may end a statement or a
 * name differs by dialect and by call, hence the rules passed in.
 */
#include "migration/dump_text.h"

#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/functions/unicode_text.h"

namespace kivdb {

namespace {

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// Double quotes and backquotes enclose a name that may hold blanks and parentheses.
bool opens_quoted_name(char c) { return c == '"' || c == '`'; }

// Past the quoted name that opens at `pos` (a doubled quote stays inside); the text's end when
// it never closes.
std::size_t quoted_name_end(std::string_view text, std::size_t pos) {
    const char quote = text[pos];
    std::size_t i = pos + 1;
    while (i < text.size()) {
        if (text[i] != quote) {
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
            i += 2;
        } else {
            return i + 1;
        }
    }
    return text.size();
}

// The quoting a data statement's lines are read with, carried from line to line.
class QuoteTracker {
  public:
    explicit QuoteTracker(DumpDialect dialect) : dialect_(dialect) {}

    // Reads one line; true when a ';' outside quotes and comments is on it.
    bool line_ends_statement(std::string_view line) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (in_comment_) {
                if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                    in_comment_ = false;
                    ++i;
                }
            } else if (quote_ != 0) {
                // In MySQL text a backslash takes the next character, so \' does not end the
                // string; within backquotes it is an ordinary character.
                if (c == '\\' && dialect_ == DumpDialect::Mysql && quote_ != '`') {
                    ++i;  // the escaped character, whatever it is
                } else if (c == quote_) {
                    // A doubled quote closes here and opens again at the next character, which
                    // leaves the state right without a test for pairs.
                    quote_ = 0;
                }
            } else if (c == '\'' || c == '"' || (c == '`' && dialect_ == DumpDialect::Mysql)) {
                quote_ = c;
            } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
                // Nothing needs to be remembered, as this kind of comment ends with its line,
                // unlike quotes and block comments.
                return false;  // the rest of the line is a comment
            } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
                in_comment_ = true;
                ++i;
            } else if (c == ';') {
                return true;
            }
        }
        return false;
    }

  private:
    DumpDialect dialect_;
    char quote_ = 0;
    bool in_comment_ = false;
};

// HoldsSemicolon accepts a ';' anywhere in the line, even inside quotes; the other rule wants it
// as the last character that is not blank.
bool meets(std::string_view line, EndRule rule) {
    if (rule == EndRule::HoldsSemicolon) return line.find(';') != std::string_view::npos;
    const std::string_view end_trimmed = trim_end(line);
    return !end_trimmed.empty() && end_trimmed.back() == ';';
}

bool ends_name(char c, std::string_view text, std::size_t i, NameEnd end) {
    if (whitespace_length_at(text, i) > 0) return true;
    switch (end) {
        case NameEnd::ParenOrSpace:
            return c == '(';
        case NameEnd::SpaceOrSemicolon:
            return c == ';';
        case NameEnd::Space:
            return false;
    }
    return false;
}

// Takes off one enclosing pair at most, and the size test keeps a lone quote from counting as a
// pair. Text that is not enclosed comes back merely trimmed.
std::string unquote_between(std::string_view text, char quote) {
    text = trim(text);
    if (text.size() >= 2 && text.front() == quote && text.back() == quote) {
        text = text.substr(1, text.size() - 2);
    }
    return std::string(text);
}

// An empty text gives a list with one empty name, not an empty list; parse_copy_column_list
// filters such names out.
template <typename Unquote>
std::vector<std::string> name_list(std::string_view text, Unquote unquote) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        names.push_back(lower_name(unquote(item)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return names;
}

}  // namespace

DumpLines::DumpLines(std::string_view content) {
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t feed = content.find('\n', start);
        const bool last = feed == std::string_view::npos;
        if (last) feed = content.size();
        std::string_view line = content.substr(start, feed - start);
        // The carriage return goes only when a line feed followed it. A dump that ends with a line
        // feed gets no extra empty line, because the loop stops at the end of the content.
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.push_back(line);
        start = feed + 1;
    }
}

bool DumpLines::skippable(std::size_t i, DumpDialect dialect) const {
    const std::string_view line = trim(lines_[i]);
    if (line.empty()) return true;
    // A single character such as ")" or ";" can belong to a statement, so it is not passed over.
    if (line.size() < 2) return false;
    if (line.starts_with("--")) return true;
    return dialect == DumpDialect::Mysql && line.starts_with("/*");
}

// The line that meets the rule is included and the index is left on the one after it. If no line
// meets it, everything to the end of the dump is returned. The joiner also follows the last line.
std::string DumpLines::gather(std::size_t& index, char joiner, EndRule rule) const {
    std::string text;
    while (index < lines_.size()) {
        const std::string_view line = lines_[index++];
        text.append(line);
        text.push_back(joiner);
        if (meets(line, rule)) break;
    }
    return text;
}

std::string DumpLines::gather_quoted(std::size_t& index, DumpDialect dialect) const {
    QuoteTracker tracker(dialect);
    std::string text;
    while (index < lines_.size()) {
        const std::string_view line = lines_[index++];
        text.append(line);
        // Lines are joined with the line feed they were cut at, since a quoted value may run over
        // several lines and has to keep its breaks.
        text.push_back('\n');
        if (tracker.line_ends_statement(line)) break;
    }
    return text;
}

// Stops after the first line with a ';' anywhere in it and, unlike gather_quoted, does not look at
// quotes.
void DumpLines::skip_statement(std::size_t& index) const {
    while (index < lines_.size()) {
        if (lines_[index++].find(';') != std::string_view::npos) return;
    }
}

std::string upper_line(std::string_view line) { return to_upper_ascii(trim(line)); }

// The comparison is exact, so the text has to be upper-cased first, as upper_line does, and the
// prefixes written in capitals.
bool starts_with_any(std::string_view upper, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
        if (upper.starts_with(prefix)) return true;
    }
    return false;
}

// A plain substring search without word limits: looking for KEY also succeeds in "MONKEY".
bool contains_word(std::string_view upper, std::string_view word) {
    return upper.find(word) != std::string_view::npos;
}

std::string_view without_trailing_semicolons(std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return text;
}

// Only commas outside parentheses and single quotes cut: "id int, price numeric(10,2), note text
// DEFAULT 'a,b'" gives three pieces. An empty piece between two commas is kept, while one at the
// end is dropped.
std::vector<std::string> split_column_defs(std::string_view text) {
    std::vector<std::string> pieces;
    std::string current;
    bool quoted = false;
    int depth = 0;
    for (const char c : text) {
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
        } else if (!quoted && c == ')') {
            --depth;
        } else if (!quoted && depth == 0 && c == ',') {
            pieces.emplace_back(trim(current));
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!trim(current).empty()) pieces.emplace_back(trim(current));
    return pieces;
}

// Blanks and tabs separate words only outside parentheses and quoted names, so "unit price"
// numeric(10, 2) NOT NULL gives four words: the quoted name, numeric(10, 2), NOT and NULL.
std::vector<std::string> split_definition_words(std::string_view definition) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < definition.size() && definition[i] == ' ') ++i;
    std::string current;
    int depth = 0;
    for (; i < definition.size(); ++i) {
        const char c = definition[i];
        if (opens_quoted_name(c)) {
            const std::size_t end = quoted_name_end(definition, i);
            current.append(definition.substr(i, end - i));
            // One short of the end, because the loop's own increment then lands on the first
            // character after the name.
            i = end - 1;
            continue;
        }
        if (depth == 0 && is_blank_or_tab(c)) {
            if (!current.empty()) words.push_back(std::move(current));
            // Needed after the move above, which leaves the string in an unspecified state.
            current.clear();
            while (i + 1 < definition.size() && is_blank_or_tab(definition[i + 1])) ++i;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')') --depth;
        current.push_back(c);
    }
    if (!trim(current).empty()) words.emplace_back(trim(current));
    return words;
}

std::string unquote_pg_identifier(std::string_view text) { return unquote_between(text, '"'); }

std::string unquote_mysql_identifier(std::string_view text) { return unquote_between(text, '`'); }

// The quotes stay on the result. "my table" (id int) scanned with ParenOrSpace gives "my table",
// as the blank inside is jumped over with the quoted name. Under Space, orders(id) comes back
// whole. If nothing ends the name, it is the entire text.
std::string_view scan_name(std::string_view text, NameEnd end) {
    text = trim_start(text);
    std::size_t i = 0;
    while (i < text.size() && !ends_name(text[i], text, i, end)) {
        i = opens_quoted_name(text[i]) ? quoted_name_end(text, i) : i + 1;
    }
    return trim(text.substr(0, i));
}

std::string_view text_after(std::string_view text, std::string_view keyword) {
    const std::size_t at = ifind_ascii(text, keyword);
    // When the keyword is absent, as many bytes as it is long are dropped from the front all the
    // same. A caller that wants nothing in that case uses text_after_if.
    const std::size_t from = at == std::string_view::npos ? keyword.size() : at + keyword.size();
    return from >= text.size() ? std::string_view() : trim_start(text.substr(from));
}

std::string_view text_after_if(std::string_view text, std::string_view keyword) {
    if (ifind_ascii(text, keyword) == std::string_view::npos) return {};
    return text_after(text, keyword);
}

// Matches at the very start only and with single blanks between the words, so leading blanks have
// to be trimmed before the call.
std::string_view drop_if_not_exists(std::string_view text) {
    constexpr std::string_view kIfNotExists = "IF NOT EXISTS";
    if (!istarts_with_ascii(text, kIfNotExists)) return text;
    return trim_start(text.substr(kIfNotExists.size()));
}

// Keeps what follows the last dot: both public.Orders and "public"."Orders" become orders, so
// quoting does not preserve capitals.
std::string pg_object_name(std::string_view scanned) {
    if (const std::size_t dot = scanned.rfind('.'); dot != std::string_view::npos) {
        scanned = trim(scanned.substr(dot + 1));
    }
    return lower_name(unquote_pg_identifier(scanned));
}

std::string mysql_object_name(std::string_view scanned) {
    return lower_name(unquote_mysql_identifier(scanned));
}

std::vector<std::string> parse_pg_name_list(std::string_view text) {
    return name_list(text, unquote_pg_identifier);
}

std::vector<std::string> parse_mysql_name_list(std::string_view text) {
    return name_list(text, unquote_mysql_identifier);
}

std::vector<std::string> parse_copy_column_list(std::string_view text) {
    std::vector<std::string> names;
    for (std::string& name : parse_pg_name_list(text)) {
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

bool between_parens(std::string_view text, std::string_view& inside, std::size_t from) {
    const std::size_t open = text.find('(', from);
    if (open == std::string_view::npos) return false;
    // Takes the first ')' and does not count nesting: "(a, lower(b))" gives "a, lower(b". It suits
    // plain name lists; on failure `inside` is left untouched.
    const std::size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos) return false;
    inside = text.substr(open + 1, close - open - 1);
    return true;
}

// Looks for a ';' outside quotes, comments and dollar-quoted bodies, after the trailing ones are
// cut. SELECT ';' is one statement, SELECT 1; SELECT 2 is not. Each token is jumped over whole, so
// a comment mark inside a string does not start a comment.
bool holds_one_statement(std::string_view text) {
    text = without_trailing_semicolons(text);
    std::size_t i = 0;
    while (i < text.size()) {
        if (const auto end = quoted_token_end(text, i)) {
            i = *end;
        } else if (const auto comment = comment_end(text, i)) {
            i = *comment;
        } else if (const std::size_t tag = dollar_quote_tag_length(text, i); tag > 0) {
            const std::size_t close = text.find(text.substr(i, tag), i + tag);
            // A dollar quote that never closes takes the rest of the text as its body.
            i = close == std::string_view::npos ? text.size() : close + tag;
        } else if (text[i] == ';') {
            return false;
        } else {
            ++i;
        }
    }
    return true;
}

std::string replace_span(std::string_view text, std::string_view span,
                         std::string_view replacement) {
    // `span` must be a view into `text` itself, since its place is found by pointer difference; an
    // equal string held elsewhere would give a meaningless offset. With "int4" cut from "a int4 b"
    // the start is 2.
    const std::size_t start = static_cast<std::size_t>(span.data() - text.data());
    std::string out(text.substr(0, start));
    out.append(replacement);
    out.append(text.substr(start + span.size()));
    return out;
}

// Names from CSV headers and from both dump dialects are folded here, so a change affects how all
// of them match.
std::string lower_name(std::string_view text) { return fn::lower_text(text); }

}  // namespace kivdb
