// Reading a SELECT's top-level tokens the way PostgreSQL's grammar does, far enough to find a
// misspelt clause word: a select item is an expression with at most one alias word, a FROM
// item a name (or call or subquery) with at most one alias word, GROUP and ORDER take BY.
#include "query/select_spelling.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

enum class TokenKind : std::uint8_t { Word, Number, Literal, Group, Comma, Operator };

struct Token {
    TokenKind kind;
    std::string_view raw;    // as the client wrote it
    std::string_view upper;  // on the recognition copy
};

constexpr std::string_view kOperatorBytes = "+-*/<>=~!@#%^&|`?:";

std::size_t group_end(std::string_view upper, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < upper.size(); ++i) {
        const char c = upper[i];
        if (c == '\'' || c == '"') {
            const QuotedRun run = quoted_run(upper, i);
            i = run.end - 1;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return upper.size();
}

std::size_t word_end(std::string_view upper, std::size_t at) {
    std::size_t end = at;
    while (end < upper.size() && (is_word_byte(upper[end]) || upper[end] == '$' || upper[end] == '.')) {
        ++end;
    }
    // t.* is one name.
    if (end > at && upper[end - 1] == '.' && end < upper.size() && upper[end] == '*') ++end;
    return end;
}

// The statement's tokens up to its end (or a top-level ";"), with literals, quoted names and
// parenthesised or bracketed groups as one token each; nullopt on text this reader does not
// follow (dollar quotes).
std::optional<std::vector<Token>> tokens_of(std::string_view raw, std::string_view upper) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < upper.size()) {
        const char c = upper[i];
        std::size_t end = i + 1;
        TokenKind kind = TokenKind::Operator;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c == ';') break;
        if (c == '$') return std::nullopt;
        if (c == '\'') {
            end = quoted_run(raw, i).end;
            kind = TokenKind::Literal;
        } else if (c == '"') {
            end = quoted_run(raw, i).end;
            kind = TokenKind::Word;
        } else if (c == '(' || c == '[') {
            end = group_end(upper, i);
            kind = TokenKind::Group;
        } else if (c == ',') {
            kind = TokenKind::Comma;
        } else if (is_word_byte(c)) {
            end = word_end(upper, i);
            kind = is_ascii_digit(c) ? TokenKind::Number : TokenKind::Word;
            // E'...', B'...', X'...', U&'...': a prefixed literal.
            if (end < upper.size() && upper[end] == '\'' && end - i == 1) {
                end = quoted_run(raw, end).end;
                kind = TokenKind::Literal;
            }
        } else if (kOperatorBytes.find(c) != std::string_view::npos) {
            while (end < upper.size() && kOperatorBytes.find(upper[end]) != std::string_view::npos) {
                ++end;
            }
        } else if (c == ')' || c == ']') {
            return std::nullopt;
        }
        end = std::min(end, upper.size());
        tokens.push_back({kind, raw.substr(i, end - i), upper.substr(i, end - i)});
        i = end;
    }
    return tokens;
}

// Words that end a select list, a FROM list or a join condition.
constexpr std::array<std::string_view, 15> kClauseWords = {
    "FROM",  "WHERE",     "GROUP",  "HAVING", "ORDER",  "LIMIT", "OFFSET",   "UNION",
    "INTERSECT", "EXCEPT", "MINUS", "WINDOW", "FETCH",  "FOR",   "INTO"};

// Words that begin or continue a join.
constexpr std::array<std::string_view, 8> kJoinWords = {"JOIN",  "LEFT",  "RIGHT",   "FULL",
                                                        "INNER", "CROSS", "NATURAL", "OUTER"};

// Words of expressions, types and clauses that a bare alias never is: a word among these is
// not read as a misspelling.
constexpr std::array<std::string_view, 79> kReservedWords = {
    "ALL",       "AND",      "ANY",         "ARRAY",      "AS",        "ASC",       "AT",
    "BETWEEN",   "BY",       "CASE",        "CHARACTER",  "COLLATE",   "CONNECT_BY_ROOT",
    "DATE",      "DAY",      "DEFAULT",     "DESC",       "DISTINCT",  "DOCUMENT",  "DOUBLE",
    "ELSE",      "EMPTY",    "END",         "ERROR",      "ESCAPE",    "EXISTS",    "FALSE",
    "FILTER",    "FIRST",    "FORMAT",      "HOUR",       "IGNORE",    "ILIKE",     "IN",
    "INTERVAL",  "IS",       "ISNULL",      "JSON",       "KEEP",      "KEYS",      "LAST",
    "LATERAL",   "LIKE",     "MEMBER",      "MINUTE",     "MONTH",     "MULTISET",  "NOT",
    "NOTNULL",   "NULL",     "NULLS",       "OF",         "ON",        "ONLY",      "OPERATOR",
    "OR",        "ORDINALITY", "OVER",      "OVERLAPS",   "PASSING",   "PRECISION", "PRIOR",
    "RESPECT",   "ROW",      "SECOND",      "SIMILAR",    "SOME",      "SYMMETRIC", "THEN",
    "TABLESAMPLE", "TIME",   "TIMESTAMP",   "TO",         "TRUE",      "UNKNOWN",   "USING",
    "VARYING",   "WHEN",
};

// Reserved words that begin a statement or a table element and so never stand in an expression:
// one at the top level of a select item (SELECT a, SELECT 1) is where the grammar breaks.
constexpr std::array<std::string_view, 11> kStatementWords = {
    "SELECT", "TABLE",   "CREATE",     "GRANT",  "RETURNING", "CHECK",
    "CONSTRAINT", "PRIMARY", "REFERENCES", "UNIQUE", "FOREIGN"};

template <std::size_t N>
bool is_among(const std::array<std::string_view, N>& words, std::string_view upper) {
    return std::find(words.begin(), words.end(), upper) != words.end();
}

bool is_clause_word(const Token& t) {
    return t.kind == TokenKind::Word && is_among(kClauseWords, t.upper);
}

// A word that may stand as a name or a bare alias.
bool is_plain_word(const Token& t) {
    return t.kind == TokenKind::Word &&
           (t.upper.front() == '"' ||
            (!is_among(kReservedWords, t.upper) && !is_among(kClauseWords, t.upper) &&
             !is_among(kJoinWords, t.upper) && !is_among(kStatementWords, t.upper)));
}

// A token an expression may end with, so that a word after it is read as its alias.
bool ends_expression(const Token& t) {
    return is_plain_word(t) || t.kind == TokenKind::Number || t.kind == TokenKind::Literal ||
           t.kind == TokenKind::Group;
}

// A token the grammar cannot take where a misspelt word left the reader.
bool is_stray(const Token& t) {
    return is_plain_word(t) || t.kind == TokenKind::Number || t.kind == TokenKind::Literal;
}

std::string shown(const std::vector<Token>& tokens, std::size_t at) {
    return at < tokens.size() ? std::string(tokens[at].raw) : std::string();
}

struct Reader {
    const std::vector<Token>& tokens;
    std::size_t at = 0;

    bool done() const { return at >= tokens.size(); }
    bool is(std::string_view upper) const {
        return !done() && tokens[at].kind == TokenKind::Word && tokens[at].upper == upper;
    }
};

// One select item, tokens [from, to): a star takes no alias; otherwise the first word that
// follows an expression and its alias word breaks the grammar.
std::optional<std::size_t> misspelt_item(const std::vector<Token>& tokens, std::size_t from,
                                         std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        if (tokens[k].kind == TokenKind::Word && is_among(kStatementWords, tokens[k].upper)) return k;
    }
    const Token& first = tokens[from];
    const bool star = first.upper == "*" || first.upper.ends_with(".*");
    if (star && to > from + 1 && is_stray(tokens[from + 1])) return from + 1;
    for (std::size_t k = from + 2; k < to; ++k) {
        if (ends_expression(tokens[k - 2]) && is_plain_word(tokens[k - 1]) && is_stray(tokens[k]) &&
            !(k >= from + 3 && tokens[k - 3].kind == TokenKind::Operator &&
              tokens[k - 3].upper == "::")) {
            return k;
        }
        if (tokens[k - 1].kind == TokenKind::Word && tokens[k - 1].upper == "AS") return std::nullopt;
    }
    return std::nullopt;
}

// The select list from `r.at` to its clause word: an empty item after a comma (a comma before
// FROM, a list ending in a comma) or a misspelt word; an empty list reads (SELECT FROM t).
// nullopt when it reads; sets `r.at` to the clause word.
std::optional<std::size_t> misspelt_select_list(Reader& r) {
    std::size_t item_start = r.at;
    bool after_comma = false;
    while (true) {
        const bool ends_list = r.done() || is_clause_word(r.tokens[r.at]);
        if (ends_list || r.tokens[r.at].kind == TokenKind::Comma) {
            if (r.at == item_start && (after_comma || !ends_list)) return r.at;
            if (r.at == item_start) return std::nullopt;
            if (const auto bad = misspelt_item(r.tokens, item_start, r.at)) return bad;
            if (ends_list) return std::nullopt;
            item_start = ++r.at;
            after_comma = true;
            continue;
        }
        // IS [NOT] DISTINCT FROM continues an expression.
        if (r.is("DISTINCT") && r.at + 1 < r.tokens.size() && r.tokens[r.at + 1].upper == "FROM") {
            r.at += 2;
            continue;
        }
        ++r.at;
    }
}

// One FROM item from `r.at`: [ONLY | LATERAL] name-or-call-or-subquery [WITH ORDINALITY]
// [AS] [alias [(columns)]]. The token that follows must end the item; a stray word there is
// the misspelling. Returns the index, or nullopt (with `r.at` past the item, or `bail` set
// when the item takes a form not followed here).
std::optional<std::size_t> misspelt_from_item(Reader& r, bool& bail) {
    if (r.is("ONLY") || r.is("LATERAL")) ++r.at;
    if (r.done() || is_clause_word(r.tokens[r.at]) || r.tokens[r.at].kind == TokenKind::Comma ||
        is_among(kJoinWords, r.tokens[r.at].upper) || r.is("ON")) {
        return r.at;
    }
    const Token& source = r.tokens[r.at];
    if (source.kind != TokenKind::Group && !is_plain_word(source)) {
        bail = true;
        return std::nullopt;
    }
    ++r.at;
    if (source.kind == TokenKind::Word && !r.done() && r.tokens[r.at].kind == TokenKind::Group) {
        ++r.at;
    }
    if (r.is("WITH") && r.at + 1 < r.tokens.size() && r.tokens[r.at + 1].upper == "ORDINALITY") {
        r.at += 2;
    }
    const bool as = r.is("AS");
    if (as) ++r.at;
    if (!r.done() && is_plain_word(r.tokens[r.at])) {
        ++r.at;
        if (!r.done() && r.tokens[r.at].kind == TokenKind::Group) ++r.at;
    } else if (as) {
        bail = true;
        return std::nullopt;
    }
    // TABLESAMPLE method (arguments) [REPEATABLE (seed)] follows the alias.
    if (r.is("TABLESAMPLE")) {
        r.at += 3;
        if (r.is("REPEATABLE")) r.at += 2;
        r.at = std::min(r.at, r.tokens.size());
    }
    if (r.done() || is_clause_word(r.tokens[r.at]) || r.tokens[r.at].kind == TokenKind::Comma ||
        is_among(kJoinWords, r.tokens[r.at].upper) || r.is("ON") || r.is("USING")) {
        return std::nullopt;
    }
    if (is_stray(r.tokens[r.at])) return r.at;
    bail = true;
    return std::nullopt;
}

// The FROM list from `r.at` to its clause word, joins and their conditions included.
std::optional<std::size_t> misspelt_from_list(Reader& r, bool& bail) {
    while (true) {
        if (const auto bad = misspelt_from_item(r, bail)) return bad;
        if (bail) return std::nullopt;
        // A join's condition runs to the next join word, comma or clause word.
        if (r.is("ON") || r.is("USING")) {
            ++r.at;
            while (!r.done() && !is_clause_word(r.tokens[r.at]) &&
                   r.tokens[r.at].kind != TokenKind::Comma && !is_among(kJoinWords, r.tokens[r.at].upper)) {
                ++r.at;
            }
        }
        if (r.done() || is_clause_word(r.tokens[r.at])) return std::nullopt;
        if (r.tokens[r.at].kind == TokenKind::Comma) {
            ++r.at;
            continue;
        }
        // The join words up to JOIN itself.
        while (!r.done() && is_among(kJoinWords, r.tokens[r.at].upper) && !r.is("JOIN")) ++r.at;
        if (!r.is("JOIN")) return r.at;
        ++r.at;
    }
}

// GROUP and ORDER take BY: the token in its place when they do not.
std::optional<std::size_t> missing_by(const std::vector<Token>& tokens) {
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const bool takes_by =
            tokens[k].kind == TokenKind::Word && (tokens[k].upper == "GROUP" || tokens[k].upper == "ORDER");
        const bool within = k > 0 && tokens[k - 1].upper == "WITHIN";
        if (takes_by && !within && (k + 1 >= tokens.size() || tokens[k + 1].upper != "BY")) {
            return k + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> misspelt_select_token(std::string_view text) {
    const std::string upper = recognition_copy(text);
    const auto tokens = tokens_of(text, upper);
    if (!tokens || tokens->empty() || (*tokens)[0].upper != "SELECT") return std::nullopt;
    Reader r{*tokens, 1};
    if (r.is("ALL")) ++r.at;
    if (r.is("DISTINCT")) {
        ++r.at;
        if (r.is("ON") && r.at + 1 < tokens->size()) r.at += 2;
    }
    if (const auto bad = misspelt_select_list(r)) return shown(*tokens, *bad);
    if (r.is("FROM")) {
        ++r.at;
        bool bail = false;
        if (const auto bad = misspelt_from_list(r, bail)) return shown(*tokens, *bad);
        if (bail) return std::nullopt;
    }
    if (const auto bad = missing_by(*tokens)) return shown(*tokens, *bad);
    return std::nullopt;
}

}  // namespace kivdb
