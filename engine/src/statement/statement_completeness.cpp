// Refusal of statements that are cut short: quotes, comments, parentheses and a dangling
// last word.
#include "statement/statement_completeness.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::size_t kMaxQuotedBytes = 200;

// A word that cannot end a statement, when the word before it is one of `after` (any word
// when `after` is empty). Reserved words stand alone; words a user may also give as a name
// ("type", "index") count only in the place where they are keywords.
struct DanglingWord {
    std::string_view word;
    std::array<std::string_view, 6> after;
};

constexpr std::array<DanglingWord, 64> kDanglingWords = {{
    {"ALL", {"UNION", "INTERSECT", "EXCEPT"}},
    {"AND", {}},
    {"ANY", {}},
    {"AS", {}},
    {"BETWEEN", {}},
    {"BY", {"ORDER", "GROUP", "PARTITION", "IDENTIFIED", "ENCRYPTED"}},
    {"CASE", {}},
    {"CAST", {}},
    {"CHECK", {}},
    {"COLLATE", {}},
    {"COLUMN", {}},
    {"CONFLICT", {"ON"}},
    {"CONSTRAINT", {}},
    {"CREATE", {}},
    {"DELETE", {"DO"}},
    {"DISTINCT", {}},
    {"DO", {}},
    {"ELSE", {}},
    {"EXCEPT", {}},
    {"EXISTS", {"IF", "NOT"}},
    {"FETCH", {}},
    {"FOR", {}},
    {"FOREIGN", {}},
    {"FROM", {}},
    {"GRANT", {}},
    {"GROUP", {}},
    {"HAVING", {}},
    {"ILIKE", {}},
    {"IN", {}},
    {"INDEX", {"CREATE", "UNIQUE", "DROP", "ALTER", "CONCURRENTLY", "REINDEX"}},
    {"INTERSECT", {}},
    {"INTO", {}},
    {"IS", {}},
    {"JOIN", {}},
    {"KEY", {"PRIMARY", "FOREIGN"}},
    {"LIKE", {}},
    {"LIMIT", {}},
    {"NOT", {}},
    {"OFFSET", {}},
    {"ON", {}},
    {"OR", {}},
    {"ORDER", {}},
    {"PRIMARY", {}},
    {"REFERENCES", {}},
    {"RETURNING", {}},
    {"SELECT", {}},
    {"SET", {}},
    {"SOME", {}},
    {"TABLE", {}},
    {"THEN", {}},
    {"TO", {}},
    {"TRUNCATE", {}},
    {"TYPE", {"DATA"}},
    {"UNION", {}},
    {"UNIQUE", {}},
    {"UPDATE", {"DO", "FOR"}},
    {"USING", {}},
    {"VALUES", {"INTO"}},
    {"VIEW", {"CREATE", "DROP", "ALTER", "REPLACE", "MATERIALIZED", "RECURSIVE"}},
    {"WHEN", {}},
    {"WHERE", {}},
    {"WINDOW", {}},
    {"WITH", {}},
    {"IF", {"TABLE", "INDEX", "VIEW", "SEQUENCE", "SCHEMA", "COLUMN"}},
}};

// Words that cannot end an ALTER statement (where a column may not be called "type").
constexpr std::array<std::string_view, 5> kAlterWords = {"ADD", "ALTER", "DROP", "RENAME", "TYPE"};

// Statements of one word that always need more.
constexpr std::array<std::string_view, 10> kIncompleteVerbs = {
    "ALTER",  "COPY",    "DELETE", "DROP",   "EXECUTE",
    "INSERT", "PREPARE", "REVOKE", "UPDATE", "COMMENT"};

bool is_operator_byte(char c) {
    return std::string_view("+-*/<>=~!@#%^&|?,.:").find(c) != std::string_view::npos;
}

QueryResult syntax_error_near(std::string_view token) {
    return QueryResult::error(
        "syntax error at or near \"" + std::string(truncate_utf8(token, kMaxQuotedBytes)) + "\"",
        "42601");
}

QueryResult unterminated(std::string_view what, std::string_view token) {
    return QueryResult::error("unterminated " + std::string(what) + " at or near \"" +
                                  std::string(truncate_utf8(token, kMaxQuotedBytes)) + "\"",
                              "42601");
}

QueryResult error_at_end() { return QueryResult::error("syntax error at end of input", "42601"); }

bool ends_with_text(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// What the scan remembers of the statement's last tokens.
struct Tail {
    std::string_view last;      // the last token (a word, a quoted token or an operator run)
    std::string_view previous;  // the word or token before it
    std::string_view first;     // the statement's first word
    bool last_is_word = false;
    std::size_t words = 0;
    void push(std::string_view token, bool word) {
        previous = last;
        last = token;
        last_is_word = word;
        if (word && words++ == 0) first = token;
    }
};

bool dangles(const Tail& tail) {
    if (!tail.last_is_word) {
        return !tail.last.empty() && tail.last != "*" && is_operator_byte(tail.last.front()) &&
               is_operator_byte(tail.last.back());
    }
    const auto is_last = [&](std::string_view w) { return iequals_ascii(w, tail.last); };
    // DROP DEFAULT is whole; SET DEFAULT and a column's DEFAULT need their value.
    if (is_last("DEFAULT")) return !iequals_ascii(tail.previous, "DROP");
    if (tail.words == 1)
        return std::any_of(kIncompleteVerbs.begin(), kIncompleteVerbs.end(), is_last);
    if (iequals_ascii(tail.first, "ALTER") &&
        std::any_of(kAlterWords.begin(), kAlterWords.end(), is_last)) {
        return true;
    }
    for (const DanglingWord& d : kDanglingWords) {
        if (!is_last(d.word)) continue;
        if (d.after.front().empty()) return true;
        return std::any_of(d.after.begin(), d.after.end(), [&](std::string_view w) {
            return !w.empty() && iequals_ascii(w, tail.previous);
        });
    }
    return false;
}

}  // namespace

std::optional<QueryResult> refuse_incomplete_statement(std::string_view sql) {
    Tail tail;
    std::int64_t depth = 0;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (const QuotedRun run = quoted_run(sql, i); run.end > i) {
            const std::string_view token = sql.substr(i, run.end - i);
            if (!run.closed) {
                return unterminated(c == '"' ? "quoted identifier" : "quoted string", token);
            }
            tail.push(token, false);
            i = run.end;
        } else if (const auto end = comment_end(sql, i)) {
            if (c == '/' && !ends_with_text(sql.substr(0, *end), "*/")) {
                return unterminated("/* comment", sql.substr(i));
            }
            i = *end;
        } else if (const std::size_t tag = dollar_quote_tag_length(sql, i)) {
            const std::size_t close = sql.find(sql.substr(i, tag), i + tag);
            if (close == std::string_view::npos) {
                return unterminated("dollar-quoted string", sql.substr(i));
            }
            tail.push(sql.substr(i, close + tag - i), false);
            i = close + tag;
        } else if (const std::size_t ws = whitespace_length_at(sql, i)) {
            i += ws;
        } else if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
            if (depth < 0) return syntax_error_near(")");
            tail.push(sql.substr(i, 1), false);
            ++i;
        } else if (is_word_byte(c) || c == '$') {
            const std::size_t start = i;
            while (i < sql.size() && (is_word_byte(sql[i]) || sql[i] == '$') &&
                   whitespace_length_at(sql, i) == 0) {
                ++i;
            }
            tail.push(sql.substr(start, i - start), true);
        } else if (is_operator_byte(c)) {
            const std::size_t start = i;
            while (i < sql.size() && is_operator_byte(sql[i]) && !comment_end(sql, i)) ++i;
            tail.push(sql.substr(start, i - start), false);
        } else {
            tail.push(sql.substr(i, 1), false);
            ++i;
        }
    }
    if (depth > 0 || dangles(tail)) return error_at_end();
    return std::nullopt;
}

}  // namespace kivdb
