// The SQL text scanner family: one forward pass per scan, literal state and depth tracked.
#include "core/scanners.h"

#include <algorithm>
#include <array>

#include "core/calendar.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Locates and cuts pieces of SQL text by byte offset, without building a parse tree. Scans that
// must respect quoting pass a small test to scan_outside_literals, which counts parentheses on top
// of walk_outside_quotes and stops at the first byte accepted; scans that collect or count return
// false throughout and keep results in captured locals. Other finders search the bytes plainly,
// quoted ones included. No state outlives a call except in TopLevelMap, which walks the text once
// in its constructor and then answers many lookups from the stored marks.
constexpr std::size_t kNpos = std::string_view::npos;

std::optional<std::size_t> found(std::size_t pos) {
    return pos == kNpos ? std::nullopt : std::optional<std::size_t>(pos);
}

// Walks `text` under the quoting and depth model. For every byte outside quoted tokens that
// is not a parenthesis, calls visit(pos, depth); the first visit that returns true ends the
// walk with that position.
template <typename Visit>
std::optional<std::size_t> scan_outside_literals(std::string_view text, Visit&& visit) {
    // Signed, because an unmatched ")" takes it below zero: after "a) b" it is -1, so visitors
    // that demand depth 0 find nothing further, while those that accept depth <= 0 still do.
    std::int64_t depth = 0;
    return walk_outside_quotes(text, 0, [&](std::size_t i) {
        const char c = text[i];
        if (c == '(') {
            ++depth;
            // Parentheses only move the depth and never reach `visit`, so no search built on this
            // walk can match text that begins with one.
            return false;
        }
        if (c == ')') {
            --depth;
            return false;
        }
        return visit(i, depth);
    });
}

// `pos` must not exceed the text's size, or the unsigned subtraction wraps. The length test comes
// first so that a word cut off by the end of the text is no match. Nothing checks word boundaries
// here: callers put blanks in `word` or use keyword_at.
bool matches_at(std::string_view text, std::size_t pos, std::string_view word) {
    return text.size() - pos >= word.size() && iequals_ascii(text.substr(pos, word.size()), word);
}

bool matches_exactly_at(std::string_view text, std::size_t pos, std::string_view word) {
    // substr shortens the slice near the end of the text, and a shorter slice is unequal to
    // `word`, so no length test is needed; `pos` itself must still be within the text.
    return text.substr(pos, word.size()) == word;
}

char byte_or_nul(std::string_view text, std::size_t pos) {
    return pos < text.size() ? text[pos] : '\0';
}

// Whether the single-character operator at `pos` stands alone rather than inside a
// two-character operator.
bool is_lone_operator(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    const char next = byte_or_nul(text, pos + 1);
    const char prev = pos > 0 ? text[pos - 1] : '\0';
    switch (c) {
        case '<':
            return next != '=';
        case '>':
            return next != '=' && prev != '-';
        case '=':
            return prev != '!' && prev != '<' && prev != '>';
        default:
            return true;
    }
}

// Tests each byte in turn with no regard to quotes or depth, so a blank inside a quoted name is
// found too.
template <typename Pred>
std::optional<std::size_t> find_first(std::string_view text, Pred pred) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pred(text, i)) return i;
    }
    return std::nullopt;
}

bool is_whitespace_at(std::string_view text, std::size_t pos) {
    return whitespace_length_at(text, pos) > 0;
}

}  // namespace

std::optional<std::size_t> find_keyword_outside_quotes(std::string_view text,
                                                       std::string_view keyword) {
    if (keyword.empty()) return std::nullopt;
    return scan_outside_literals(text, [&](std::size_t i, std::int64_t depth) {
        // Only the first byte of the match is known to be unquoted and at depth 0; the rest is
        // compared as raw text.
        return depth == 0 && matches_at(text, i, keyword);
    });
}

std::optional<std::size_t> find_where_clause(std::string_view text) {
    return scan_outside_literals(
        text, [&](std::size_t i, std::int64_t) { return matches_at(text, i, " WHERE "); });
}

std::optional<std::size_t> find_select_from(std::string_view text) {
    static constexpr std::string_view kDistinct = " DISTINCT";
    return scan_outside_literals(text, [&](std::size_t i, std::int64_t depth) {
        if (depth != 0 || !matches_at(text, i, " FROM ")) return false;
        // The size test keeps the subtraction from wrapping. In "a IS DISTINCT FROM b" the " FROM
        // " is at 13 and 13 - 9 = 4 is where " DISTINCT" starts, so this one is passed over and
        // the walk goes on to a later FROM.
        return !(i >= kDistinct.size() && matches_at(text, i - kDistinct.size(), kDistinct));
    });
}

bool find_over_clause(std::string_view text) {
    return scan_outside_literals(text,
                                 [&](std::size_t i, std::int64_t) {
                                     return matches_exactly_at(text, i, " OVER(") ||
                                            matches_exactly_at(text, i, " OVER (");
                                 })
        .has_value();
}

std::size_t find_clause_end(std::string_view text) {
    static constexpr std::array<std::string_view, 5> kEnds = {" ORDER BY", " LIMIT ", " GROUP BY",
                                                              " HAVING ", ";"};
    std::size_t end = text.size();
    // An absent word yields npos, the largest size, which min ignores; the text's length therefore
    // stands when no word occurs.
    for (std::string_view word : kEnds) end = std::min(end, ifind_ascii(text, word));
    return end;
}

std::optional<std::size_t> find_top_level_operator(std::string_view text, std::string_view op) {
    if (op.empty()) return std::nullopt;
    return scan_outside_literals(text, [&](std::size_t i, std::int64_t depth) {
        if (depth != 0 || !matches_exactly_at(text, i, op)) return false;
        // Longer operators skip the neighbour test, so ">=" is taken wherever its bytes stand at
        // the top level.
        return op.size() > 1 || is_lone_operator(text, i);
    });
}

bool is_read_query(std::string_view text) {
    // Trimming also removes a trailing blank, so a bare "SELECT " is not a read query: the blank
    // in each prefix has to be followed by something.
    const std::string_view t = trim(text);
    return istarts_with_ascii(t, "SELECT ") || istarts_with_ascii(t, "WITH ") ||
           istarts_with_ascii(t, "EXPLAIN ");
}

std::optional<std::size_t> find_matching_paren(std::string_view text) {
    if (text.empty() || text.front() != '(') return std::nullopt;
    return find_matching_paren_from(text, 0);
}

std::optional<std::size_t> find_matching_paren_from(std::string_view text, std::size_t start) {
    std::int64_t depth = 0;
    return walk_outside_quotes(text, start, [&](std::size_t i) {
        if (text[i] == '(') ++depth;
        // The order of the tests matters: a ")" met before any "(" leaves the depth at 0 instead
        // of driving it negative. In "(a(b))" the ")" at 4 lowers the depth from 2 to 1 and the
        // one at 5 brings it to 0, so 5 is returned.
        return text[i] == ')' && depth > 0 && --depth == 0;
    });
}

bool is_enclosed_in_parens(std::string_view text) {
    if (text.size() < 2 || text.back() != ')') return false;
    const auto close = find_matching_paren(text);
    // Comparing the offset, not just the last byte, rejects "(a) + (b)": its first parenthesis
    // closes at 2, while the last byte is at 8.
    return close && *close == text.size() - 1;
}

std::optional<std::string_view> strip_outer_parens(std::string_view text) {
    const std::string_view t = trim(text);
    const auto close = find_matching_paren(t);
    if (!close) return std::nullopt;
    // The slice inside is not trimmed again: "( a )" closes at 4, so three bytes from offset 1
    // give " a " with its blanks.
    return t.substr(1, *close - 1);
}

std::vector<std::string_view> split_top_level_commas(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    std::int64_t brackets = 0;  // the commas of ARRAY[a, b] and of a slice stay inside it
    scan_outside_literals(text, [&](std::size_t i, std::int64_t depth) {
        if (text[i] == '[') ++brackets;
        if (text[i] == ']') --brackets;
        // A stray "]" takes `brackets` below zero, and <= 0 keeps later commas splitting all the
        // same. "a,f(b,c),ARRAY[d,e]" gives three items.
        if (depth == 0 && brackets <= 0 && text[i] == ',') {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
        return false;
    });
    // The piece after the last comma has no comma to end it, so it is added here; this also makes
    // the result never empty.
    items.push_back(text.substr(start));
    return items;
}

std::vector<std::string_view> split_top_level(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    // Without this return, the final push would turn a blank text into one empty piece.
    if (trim(text).empty()) return pieces;
    std::size_t start = 0;
    scan_outside_literals(text, [&](std::size_t i, std::int64_t depth) {
        // Only quotes and parentheses shield a separator here; square brackets do not, unlike in
        // split_top_level_commas. A parenthesis cannot serve as `separator`, since the walk never
        // passes one on.
        if (depth == 0 && text[i] == separator) {
            pieces.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
        return false;
    });
    pieces.push_back(trim(text.substr(start)));
    return pieces;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        // White space is skipped by its reported length, not one byte at a time, since a single
        // white space character may take several bytes.
        if (const std::size_t ws = whitespace_length_at(text, i)) {
            i += ws;
            continue;
        }
        const std::size_t start = i;
        std::int64_t depth = 0;
        // White space ends a word only at depth 0, so "NUMERIC(10, 2) x" gives "NUMERIC(10, 2)"
        // and "x". An unclosed "(" makes the word run to the end of the text.
        while (i < text.size() && (depth > 0 || whitespace_length_at(text, i) == 0)) {
            // Quoted tokens are jumped whole before parentheses are counted, so a "(" or a blank
            // inside one neither changes the depth nor ends the word.
            if (const auto end = quoted_token_end(text, i)) {
                i = *end;
                continue;
            }
            if (text[i] == '(') ++depth;
            if (text[i] == ')' && depth > 0) --depth;
            ++i;
        }
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

AliasSplit split_alias(std::string_view item) {
    static constexpr std::string_view kAs = " AS ";
    const auto at = scan_outside_literals(item, [&](std::size_t i, std::int64_t depth) {
        // In "CAST(a AS int) AS b" the first " AS " is at depth 1 and is passed over; the one at
        // 14 is taken.
        return depth <= 0 && matches_at(item, i, kAs);
    });
    if (!at) return {item, std::nullopt, {}};
    const std::string_view named = trim(item.substr(*at + kAs.size()));
    const std::string_view name = name_until(named, 0, {});
    // `name` is a prefix of `named`, so its size is where the rest begins: "x AS a WHERE b" leaves
    // "WHERE b", which words_after_alias_error reports by its first word.
    return {trim(item.substr(0, *at)), unquote_name(name), trim(named.substr(name.size()))};
}

std::optional<std::string> words_after_alias_error(const AliasSplit& split) {
    if (split.rest.empty()) return std::nullopt;
    return "syntax error at or near \"" + std::string(name_until(split.rest, 0, {})) + "\"";
}

std::string_view name_until(std::string_view text, std::size_t start, std::string_view stops) {
    start = std::min(start, text.size());
    std::size_t end = start;
    while (end < text.size() && !is_whitespace_at(text, end) && stops.find(text[end]) == kNpos) {
        // A double-quoted name is jumped whole, so white space and stop bytes inside it do not end
        // the slice. The dereference relies on quoted_token_end giving an end past `end` for every
        // double quote. Single quotes get no such treatment.
        end = text[end] == '"' ? *quoted_token_end(text, end) : end + 1;
    }
    return text.substr(start, end - start);
}

std::optional<std::int64_t> parse_number_after_keyword(std::string_view text,
                                                       std::string_view keyword) {
    // A plain search: the keyword is matched in its given case, and also inside literals.
    const std::size_t at = text.find(keyword);
    if (at == kNpos) return std::nullopt;
    const std::string_view rest = trim_start(text.substr(at + keyword.size()));
    // With no stop bytes the word runs to white space, so trailing punctuation stays in it and
    // makes the number unreadable.
    const std::string_view word = name_until(rest, 0, {});
    return parse_int64_literal(word);
}

std::uint64_t max_placeholder_index(std::string_view text) {
    std::uint64_t highest = 0;
    scan_outside_literals(text, [&](std::size_t i, std::int64_t) {
        if (text[i] != '$') return false;
        std::size_t end = i + 1;
        while (end < text.size() && is_ascii_digit(text[end])) ++end;
        // The slice leaves out the "$". In "$12 + $3" the values read are 12 and 3, and 12 is
        // kept; order and repeats make no difference.
        if (const auto n = parse_u64(text.substr(i + 1, end - i - 1))) {
            highest = std::max(highest, *n);
        }
        return false;
    });
    return highest;
}

std::string extract_statement_table(std::string_view statement) {
    // Asked of every statement a client sends: only its start is compared (no upper-cased
    // copy of a long VALUES list).
    const std::string_view t = trim(statement);
    // The shortest prefix below, "UPDATE ", has 7 bytes, so nothing shorter can match.
    if (t.size() < 7) return {};
    struct Form {
        std::string_view prefix;
        std::string_view stops;
    };
    // Prefixes are compared byte for byte apart from case, so the spelling with two blanks needs
    // its own entry. The stops end a name that has no white space after it, as in "INSERT INTO
    // t(a)".
    static constexpr std::array<Form, 5> kForms = {{
        {"INSERT INTO ", "("},
        {"INSERT  INTO ", "("},
        {"UPDATE ", ""},
        {"DELETE FROM ", ";"},
        {"DELETE  FROM ", ";"},
    }};
    for (const Form& form : kForms) {
        if (istarts_with_ascii(t, form.prefix)) {
            return to_lower_ascii(name_until(t, form.prefix.size(), form.stops));
        }
    }
    if (istarts_with_ascii(t, "SELECT ")) {
        if (const auto from = find_select_from(t)) {
            // 6 is the length of " FROM ". In "SELECT * FROM Orders;" the match is at 8, the name
            // starts at 14 and ";" ends it, giving "orders".
            return to_lower_ascii(name_until(t, *from + 6, ",;"));
        }
    }
    return {};
}

std::optional<std::size_t> find_comma_or_brace(std::string_view text) {
    return found(text.find_first_of(",}"));
}

std::optional<std::size_t> find_whitespace_or_semicolon(std::string_view text) {
    return find_first(text, [](std::string_view t, std::size_t i) {
        return t[i] == ';' || is_whitespace_at(t, i);
    });
}

std::optional<std::size_t> find_blank_or_comparison(std::string_view text) {
    // Only the plain blank counts here; a tab or newline does not, unlike in the finders built on
    // whitespace_length_at.
    return found(text.find_first_of(" <=>"));
}

std::optional<std::size_t> find_whitespace_comma_or_semicolon(std::string_view text) {
    return find_first(text, [](std::string_view t, std::size_t i) {
        return t[i] == ',' || t[i] == ';' || is_whitespace_at(t, i);
    });
}

std::optional<std::size_t> find_whitespace_or_paren(std::string_view text) {
    return find_first(text, [](std::string_view t, std::size_t i) {
        return t[i] == '(' || is_whitespace_at(t, i);
    });
}

std::optional<std::size_t> find_whitespace(std::string_view text) {
    return find_first(text, is_whitespace_at);
}

std::optional<std::size_t> rfind_separator(std::string_view text) {
    return found(text.find_last_of("\t (,"));
}

std::optional<std::size_t> find_name_exact(std::span<const std::string> names,
                                           std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

bool contains_name_exact(std::span<const std::string> names, std::string_view name) {
    return find_name_exact(names, name).has_value();
}

std::optional<std::size_t> position_name_nocase(std::span<const std::string> names,
                                                std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (iequals_ascii(names[i], name)) return i;
    }
    return std::nullopt;
}

bool contains_name_nocase(std::span<const std::string> names, std::string_view name) {
    return position_name_nocase(names, name).has_value();
}

bool any_word_in_text(std::span<const std::string_view> words, std::string_view text) {
    return std::any_of(words.begin(), words.end(),
                       [text](std::string_view w) { return text.find(w) != kNpos; });
}

bool any_null_literal(std::span<const std::string> values) {
    // An exact comparison: "null" in lower case or a quoted "'NULL'" does not count.
    return std::any_of(values.begin(), values.end(),
                       [](const std::string& v) { return v == "NULL"; });
}

// ---- Top-level map ----

namespace {

// The keyword `word` (upper case) stands at `pos` of `text` as a whole word.
bool keyword_at(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos > 0 && is_word_byte(text[pos - 1])) return false;
    if (!matches_at(text, pos, word)) return false;
    // At the end of the text the byte read is NUL, so a keyword that ends the text still counts as
    // whole.
    return !is_word_byte(byte_or_nul(text, pos + word.size()));
}

}  // namespace

// Marks start at 0 and the walk skips quoted tokens, so their bytes, quotes included, stay off the
// top level. Parentheses and brackets share one depth, and CASE nesting is counted apart. "(a)+b"
// gives the marks 1 0 1 1 1.
TopLevelMap::TopLevelMap(std::string_view text) : top_(text.size(), 0) {
    int depth = 0;
    int cases = 0;
    std::size_t skip_to = 0;  // past a CASE or END keyword already taken
    walk_outside_quotes(text, 0, [&](std::size_t i) {
        if (i < skip_to) return false;
        const char c = text[i];
        // Taken before the counters change, so an opening bracket or the first byte of a CASE is
        // marked by the level it stands in, not the one it opens.
        const bool top = depth <= 0 && cases == 0;
        if (c == '(' || c == '[') {
            top_[i] = top ? 1 : 0;
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
            // Here the depth is lowered first, so a closing bracket gets the same level as its
            // opener.
            top_[i] = (depth <= 0 && cases == 0) ? 1 : 0;
        } else if (depth <= 0 && keyword_at(text, i, "CASE")) {
            top_[i] = top ? 1 : 0;
            ++cases;
            skip_to = i + 4;
        } else if (depth <= 0 && cases > 0 && keyword_at(text, i, "END")) {
            --cases;
            skip_to = i + 3;
            // A procedural CASE statement ends with END CASE: that CASE opens nothing.
            const std::size_t next = skip_to + whitespace_length_at(text, skip_to);
            // Without the jump, the CASE of "END CASE" would raise `cases` again and hide the rest
            // of the text. The bytes jumped over keep their 0 marks.
            if (next > skip_to && keyword_at(text, next, "CASE")) skip_to = next + 4;
        } else {
            top_[i] = top ? 1 : 0;
        }
        return false;
    });
}

std::optional<std::size_t> TopLevelMap::find(std::string_view haystack, std::string_view needle,
                                             std::size_t from) const {
    if (needle.empty()) return std::nullopt;
    std::size_t pos = haystack.find(needle, from);
    while (pos != std::string_view::npos) {
        // Offsets in `haystack` index the marks directly, so it must line up byte for byte with
        // the text given to the constructor. Only the first and last byte of a match are checked.
        // For "OR" in "'OR' OR x" the match at 1 is refused as quoted and the one at 5 is
        // returned.
        if (at_top(pos) && at_top(pos + needle.size() - 1)) return pos;
        pos = haystack.find(needle, pos + 1);
    }
    return std::nullopt;
}

}  // namespace kivdb
