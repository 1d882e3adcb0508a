// Refusal of statements cut short: unterminated quotes, unbalanced parentheses, and a last
// token that needs something after it.
#include "statement/incomplete_statement.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/secret_redaction.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::string_view kSyntaxError = "42601";

// Words that never end a statement: each needs a name, a value or a clause after it.
// Words that are also common column names (TYPE, KEY, NAME) are left out, and so are words
// that end valid statements (ALL, NULL, END, ASC, UPDATE in FOR UPDATE); DEFAULT dangles
// after SET only (PARTITION OF t DEFAULT and DROP DEFAULT are complete).
constexpr std::array<std::string_view, 59> kDanglingWords = {
    "INSERT", "VALUES",
    "ADD",       "ALTER",     "AND",       "AS",        "BETWEEN",   "BY",
    "CASE",      "CHECK",     "COLUMN",    "CONFLICT",  "CONSTRAINT", "CREATE",
    "DEFAULT",
    "DISTINCT",  "DO",        "DROP",      "ELSE",      "EXCEPT",    "EXISTS",
    "FOR",       "FOREIGN",   "FROM",      "GRANT",     "GROUP",     "HAVING",
    "IF",        "IN",        "INDEX",     "INTERSECT", "INTO",      "IS",
    "JOIN",      "LIKE",      "LIMIT",     "NOT",       "OFFSET",    "ON",
    "OR",        "ORDER",     "PREPARE",   "PRIMARY",   "REFERENCES", "RENAME",
    "RETURNING", "REVOKE",    "SELECT",    "SET",       "TABLE",     "THEN",
    "TO",        "TRUNCATE",  "UNION",     "UNIQUE",    "USING",     "VIEW",
    "WHEN",      "WHERE",
};

// Operator bytes that never end a statement.
constexpr std::string_view kDanglingOperators = "=<>+-/,(|%^";

QueryResult at_end_of_input() {
    return QueryResult::error("syntax error at end of input", std::string(kSyntaxError));
}

QueryResult near_token(std::string_view token) {
    return QueryResult::error("syntax error at or near \"" + std::string(token) + "\"",
                              std::string(kSyntaxError));
}

// A quoted literal, quoted name or dollar-quoted body left open, read on T.
// The text from `pos` as a message quotes it: secrets hidden, at most 200 bytes. A secret
// that begins before `pos` hides the whole quote.
std::string quoted_from(std::string_view text, std::size_t pos) {
    const std::string shown = redact_secrets(text);
    if (shown.size() <= pos || std::string_view(shown).substr(0, pos) != text.substr(0, pos)) {
        return "'***'";
    }
    return std::string(truncate_utf8(std::string_view(shown).substr(pos), 200));
}

std::optional<QueryResult> unterminated_quote(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            const QuotedRun run = quoted_run(text, i);
            if (!run.closed) {
                const char* what = c == '"' ? "unterminated quoted identifier at or near \""
                                            : "unterminated quoted string at or near \"";
                return QueryResult::error(
                    what + quoted_from(text, i) + "\"",
                    std::string(kSyntaxError));
            }
            i = run.end;
        } else if (const std::size_t tag = c == '$' ? dollar_quote_tag_length(text, i) : 0) {
            const std::size_t close = text.find(text.substr(i, tag), i + tag);
            if (close == std::string_view::npos) {
                return QueryResult::error("unterminated dollar-quoted string at or near \"" +
                                              quoted_from(text, i) +
                                              "\"",
                                          std::string(kSyntaxError));
            }
            i = close + tag;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// Parentheses counted on the keyword view outside quoted tokens.
std::optional<QueryResult> unbalanced_parenthesis(std::string_view keys) {
    long depth = 0;
    std::optional<QueryResult> refusal;
    walk_outside_quotes(keys, 0, [&](std::size_t pos) {
        if (keys[pos] == '(') ++depth;
        if (keys[pos] == ')' && --depth < 0) {
            refusal = near_token(")");
            return true;
        }
        return false;
    });
    if (refusal) return refusal;
    if (depth > 0) return at_end_of_input();
    return std::nullopt;
}

bool is_name_byte(char c) { return is_word_byte(c) || c == '$'; }

// The last word of the keyword view, and the non-blank byte before it (0 when none).
struct LastWord {
    std::string_view word;
    std::string_view before;
};

LastWord last_word(std::string_view keys, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && is_name_byte(keys[start - 1])) --start;
    std::string_view head = trim_end(keys.substr(0, start));
    std::size_t prev = head.size();
    while (prev > 0 && is_name_byte(head[prev - 1])) --prev;
    std::string_view before = head.substr(prev);
    if (before.empty() && !head.empty()) before = head.substr(head.size() - 1);
    return {keys.substr(start, end - start), before};
}

// "*" is no dangling operator: it ends SELECT * and RETURNING *.
// A lone "$" is a parameter without its number ("$1" cut short); "$$" and "$tag$" close bodies.
bool ends_with_operator(std::string_view keys) {
    const std::string_view body = trim_end(keys);
    if (body.empty()) return false;
    if (body.back() == '$') return body.size() == 1 || !is_name_byte(body[body.size() - 2]);
    return kDanglingOperators.find(body.back()) != std::string_view::npos;
}

// Whether the statement's last token asks for more: a clause keyword or an operator.
bool ends_dangling(std::string_view keys) {
    if (ends_with_operator(keys)) return true;
    const std::string_view body = trim_end(keys);
    if (body.empty() || !is_name_byte(body.back())) return false;
    const LastWord lw = last_word(body, body.size());
    if (std::find(kDanglingWords.begin(), kDanglingWords.end(), lw.word) == kDanglingWords.end()) {
        return false;
    }
    // A word right after "=" or TO is a setting's value (SET x TO on, SET y = on).
    if (lw.before == "=" || lw.before == "TO") return false;
    if (lw.word == "DEFAULT") return lw.before == "SET";
    if (lw.word == "VALUES") return lw.before != "DEFAULT";
    // UNIQUE after a column's type or another of its constraints ends the column (ADD COLUMN c
    // int UNIQUE); CREATE UNIQUE and ADD UNIQUE still want their index or column list.
    if (lw.word == "UNIQUE") return lw.before == "CREATE" || lw.before == "ADD";
    // A unique index's NULLS [NOT] DISTINCT ends it.
    if (lw.word == "DISTINCT" && (lw.before == "NOT" || lw.before == "NULLS")) return false;
    // SELECT alone answers one empty row, as in PostgreSQL.
    return !(lw.word == "SELECT" && trim(body) == "SELECT");
}

// Procedural code and calls have parsers of their own that name what is missing in their own
// words ("Unmatched parenthesis in CALL"), and bodies end in words that dangle elsewhere.
constexpr std::array<std::string_view, 11> kOwnParsers = {
    "CALL",
    "CREATE COMPOUND TRIGGER",
    "EXECUTE IMMEDIATE",
    "CREATE FUNCTION",
    "CREATE PROCEDURE",
    "CREATE PACKAGE",
    "CREATE TYPE",
    "CREATE OR REPLACE FUNCTION",
    "CREATE OR REPLACE PROCEDURE",
    "CREATE OR REPLACE PACKAGE",
    "CREATE OR REPLACE TYPE",
};

// The ticket statements read their key=value lists themselves (a value may be empty, as in
// SHOW TICKETS WHERE STATUS=, or its quote left open), and the tablespace statements their
// clauses (AUTOEXTEND ON); each answers for what it finds in its own way. So do the
// administration statements, whose texts end in words that dangle elsewhere (TO BEFORE DROP,
// ACTIONS select, insert), and the package calls, which name a missing parenthesis themselves.
constexpr std::array<std::string_view, 27> kOwnClauseReaders = {
    "CREATE TICKET",
    "OPEN TICKET",
    "UPDATE TICKET",
    "CLOSE TICKET",
    "SHOW TICKETS",
    "CREATE TABLESPACE",
    "ALTER TABLESPACE",
    "CREATE PLUGGABLE DATABASE",
    "ALTER PLUGGABLE DATABASE",
    "DROP PLUGGABLE DATABASE",
    "ALTER SESSION SET CONTAINER",
    "CREATE DATABASE LINK",
    "CREATE PUBLIC DATABASE LINK",
    "DROP DATABASE LINK",
    "DROP PUBLIC DATABASE LINK",
    "CREATE MATERIALIZED VIEW LOG",
    "DROP MATERIALIZED VIEW LOG",
    "CREATE AUDIT POLICY",
    "AUDIT POLICY",
    "NOAUDIT POLICY",
    "DROP AUDIT POLICY",
    "FLASHBACK",
    "DBMS_LOB",
    "DBMS_MACADM",
    "DBMS_REDACT",
    "ORDS",
    "SODA",
};

// The model, index, graph and feature statements cut their words out themselves and answer a
// missing piece in their own words ("VECTOR INDEX: missing ON", "CREATE SHARDED TABLE: missing
// table name"); the package calls read their argument lists the same way.
constexpr std::array<std::string_view, 30> kOwnFeatureReaders = {
    "CREATE MODEL",         "INSERT TRAIN INTO",     "INSERT INTO MODEL",
    "ROLLBACK MODEL",       "TRAIN MODEL",           "STORE MODEL",
    "LOAD MODEL",           "DROP MODEL",            "EXPORT MODEL",
    "ALTER MODEL",          "CONFIRM FRAUD",         "CONFIRM LEGITIMATE",
    "VERIFY CONTRAVENTION", "CREATE VECTOR INDEX",   "DROP VECTOR INDEX",
    "CREATE FULLTEXT INDEX", "CREATE PROPERTY GRAPH", "CREATE OR REPLACE PROPERTY GRAPH",
    "DROP PROPERTY GRAPH",  "MATCH",                 "CREATE SPATIAL INDEX",
    "CREATE DISKGROUP",     "DROP DISKGROUP",        "ALTER DISKGROUP",
    "CREATE EDITION",       "DROP EDITION",          "ALTER SESSION SET EDITION",
    "CREATE SHARDED TABLE", "ALTER SYSTEM ADD SHARD", "ALTER SYSTEM REMOVE SHARD",
};

constexpr std::array<std::string_view, 6> kOwnPackageCalls = {
    "DBMS_DATAPUMP.", "DBMS_AQ.", "DBMS_AQADM.", "DBMS_RESOURCE_MANAGER.", "DBMS_GOLDENGATE",
    "DBMS_KIVGATE",
};

bool has_own_parser(std::string_view keys) {
    const auto starts = [&](std::string_view form) { return starts_with_keyword(keys, form); };
    const auto mentions = [&](std::string_view call) {
        return keys.find(call) != std::string_view::npos;
    };
    return std::any_of(kOwnParsers.begin(), kOwnParsers.end(), starts) ||
           std::any_of(kOwnClauseReaders.begin(), kOwnClauseReaders.end(), starts) ||
           std::any_of(kOwnFeatureReaders.begin(), kOwnFeatureReaders.end(), starts) ||
           std::any_of(kOwnPackageCalls.begin(), kOwnPackageCalls.end(), mentions);
}

}  // namespace

std::optional<QueryResult> refuse_incomplete_statement(const Statement& statement) {
    if (has_own_parser(statement.keys)) return std::nullopt;
    if (auto refusal = unterminated_quote(statement.text)) return refusal;
    if (auto refusal = unbalanced_parenthesis(statement.keys)) return refusal;
    // Settings take bare words as values (SET SERVEROUTPUT ON): only an operator dangles there.
    const bool setting = starts_with_keyword(statement.keys, "SET");
    if (setting ? ends_with_operator(statement.keys) : ends_dangling(statement.keys)) {
        return at_end_of_input();
    }
    return std::nullopt;
}

}  // namespace kivdb
