// WITH statements cut into CTE definitions and a main statement; keywords are found in the
// recognition copy, so nothing inside a literal or comment is taken for one.
#include "query/with_parse.h"

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/select_parse.h"

namespace kivdb {

namespace {

// Main statements that end the CTE list.
bool begins_main_statement(std::string_view keys) {
    // An opening parenthesis where a CTE name would stand starts a parenthesised main statement.
    if (!keys.empty() && keys.front() == '(') return true;
    for (const std::string_view word : {"SELECT", "VALUES", "INSERT", "UPDATE", "DELETE"}) {
        if (starts_with_words(keys, word)) return true;
    }
    return false;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    // Steps by the reported length, since one whitespace match may span several bytes.
    while (at < text.size() && whitespace_length_at(text, at) > 0)
        at += whitespace_length_at(text, at);
    return at;
}

std::string unquote_name(std::string_view name) {
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        return std::string(name.substr(1, name.size() - 2));
    }
    return std::string(name);
}

std::string_view strip_parens(std::string_view text) {
    text = trim(text);
    while (auto inner = strip_outer_parens(text)) {
        // The first parenthesis must close at the very end: in `(SELECT 1) UNION (SELECT 2)` it
        // closes earlier, so the text stays whole.
        if (find_matching_paren(text) != text.size() - 1) break;
        text = *inner;
    }
    return text;
}

}  // namespace

Result<WithStatement> parse_with_statement(std::string_view text) {
    text = strip_trailing_semicolons(trim(text));
    // Keywords and parentheses are looked up in `keys`, while names and bodies are cut from `text`
    // at the same offsets, so the two must match byte for byte.
    const std::string keys = recognition_copy(text);
    WithStatement stmt;
    // The longer form is tried first; plain WITH would also match and leave RECURSIVE to be read
    // as a CTE name.
    auto after = match_leading_words(keys, {"WITH", "RECURSIVE"});
    stmt.recursive = after.has_value();
    if (!after) after = match_leading_words(keys, {"WITH"});
    if (!after) return Error{"Not a WITH statement"};
    std::size_t at = *after;
    // Each round reads one `name [(columns)] AS (body)` and leaves `at` behind it; the loop ends
    // with `at` on the main statement.
    for (;;) {
        at = skip_space(keys, at);
        if (at >= keys.size()) return Error{"WITH: no main query found after CTE definitions"};
        if (begins_main_statement(std::string_view(keys).substr(at))) break;
        // The name stops at whitespace or a parenthesis, so `r(n) AS (...)` gives the name r and
        // leaves `(n)` for the column list.
        std::size_t end = at;
        while (end < keys.size() && whitespace_length_at(keys, end) == 0 && keys[end] != '(') ++end;
        const std::string name = unquote_name(text.substr(at, end - at));
        at = skip_space(keys, end);
        std::vector<std::string> columns;
        if (at < keys.size() && keys[at] == '(') {
            const auto close = find_matching_paren_from(keys, at);
            if (!close) return Error{"CTE '" + name + "': unmatched parenthesis"};
            for (std::string_view column : split_top_level_commas(text.substr(at + 1, *close - at - 1))) {
                columns.push_back(unquote_name(trim(column)));
            }
            at = skip_space(keys, *close + 1);
        }
        const auto as = match_leading_words(std::string_view(keys).substr(at), {"AS"});
        if (!as) return Error{"CTE '" + name + "': expected AS"};
        at = skip_space(keys, at + *as);
        if (at >= keys.size() || keys[at] != '(') {
            return Error{"CTE '" + name + "': expected ( after AS"};
        }
        // Matching in `keys` keeps a parenthesis inside a string literal from ending the body
        // early.
        const auto close = find_matching_paren_from(keys, at);
        if (!close) return Error{"CTE '" + name + "': unmatched parenthesis"};
        stmt.ctes.push_back(
            {name, std::string(trim(text.substr(at + 1, *close - at - 1))), std::move(columns)});
        at = skip_space(keys, *close + 1);
        if (at < keys.size() && keys[at] == ',') ++at;
    }
    // Reached with no definitions by `WITH SELECT 1`, where the main statement begins at once.
    if (stmt.ctes.empty()) return Error{"WITH: no CTE definitions found"};
    stmt.main = std::string(trim(text.substr(at)));
    return stmt;
}

bool with_statement_writes(std::string_view text) {
    const auto stmt = parse_with_statement(text);
    // Text that does not parse as a WITH statement counts as not writing.
    if (!stmt) return false;
    const std::string keys = recognition_copy(stmt->main);
    return starts_with_words(keys, "INSERT") || starts_with_words(keys, "UPDATE") ||
           starts_with_words(keys, "DELETE");
}

bool is_query_text(std::string_view text) {
    // Semicolons go first, since a trailing one would hide the closing parenthesis of `(SELECT
    // 1);`.
    const std::string_view inner = strip_parens(strip_trailing_semicolons(trim(text)));
    const std::string keys = recognition_copy(inner);
    if (starts_with_words(keys, "VALUES")) return true;
    if (starts_with_words(keys, "SELECT")) {
        // SELECT ... INTO creates a table.
        return find_top_level_keyword(keys, "INTO").empty();
    }
    if (!starts_with_words(keys, "WITH")) return false;
    const auto stmt = parse_with_statement(inner);
    if (!stmt) return true;  // the parse error is reported when it runs, before anything else
    // Each body takes the same test, nested WITH included, so one INSERT at any depth makes the
    // whole text no query.
    for (const auto& cte : stmt->ctes) {
        if (!is_query_text(cte.body)) return false;
    }
    return is_query_text(stmt->main);
}

}  // namespace kivdb
