// Keywords, calls and type names told from column names.
#include "query/expression_words.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text_util.h"

namespace kivdb {

namespace {

// Words of an expression that name no column.
constexpr std::array<std::string_view, 26> kExpressionWords = {
    "AND",  "OR",   "NOT",      "IS",      "NULL",      "TRUE",   "FALSE",  "UNKNOWN", "CASE",
    "WHEN", "THEN", "ELSE",     "END",     "IN",        "LIKE",   "ILIKE",  "SIMILAR", "TO",
    "AS",   "FROM", "DISTINCT", "BETWEEN", "SYMMETRIC", "ESCAPE", "EXISTS", "COLLATE"};

bool is_expression_word(std::string_view token) {
    const std::string upper = to_upper_ascii(token);
    return std::find(kExpressionWords.begin(), kExpressionWords.end(), upper) !=
           kExpressionWords.end();
}

}  // namespace

bool names_no_column(std::string_view text, std::size_t start, std::size_t end) {
    if (is_expression_word(text.substr(start, end - start))) return true;
    // A call or a typed literal is told by what follows, past spaces only: in "lower (a)" the "("
    // rules out lower, while a can still be a column.
    const std::size_t next = text.find_first_not_of(' ', end);
    if (next != std::string_view::npos && (text[next] == '(' || text[next] == '\'')) return true;
    const std::string_view before = trim_end(text.substr(0, start));
    if (before.ends_with("::")) return true;
    // Only the last word before the identifier counts, cut at a space, "(" or ",". For int in
    // "CAST(a AS int)" the trimmed prefix is "CAST(a AS", so the word is "AS". Without a separator
    // the whole prefix is compared.
    const std::size_t word = before.find_last_of(" (,");
    return iequals_ascii(before.substr(word == std::string_view::npos ? 0 : word + 1), "AS");
}

}  // namespace kivdb
