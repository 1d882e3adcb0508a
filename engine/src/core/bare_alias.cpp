// A select item's alias written without AS ("count(*) n", "(SELECT ...) c"), shared by the
// query road and the evaluator of SELECT without FROM.
#include "core/bare_alias.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

bool is_keyword_alias(std::string_view upper_word) {
    static constexpr std::array<std::string_view, 12> kWords = {"END",  "NULL", "TRUE",    "FALSE",
                                                                "ASC",  "DESC", "UNKNOWN", "FIRST",
                                                                "LAST", "ROWS", "ROW",     "ONLY"};
    return std::find(kWords.begin(), kWords.end(), upper_word) != kWords.end();
}

// Operator words, and the reserved words that begin a clause: neither can be an alias nor be
// followed by one.
bool is_operator_word(std::string_view upper_word) {
    static constexpr std::array<std::string_view, 28> kWords = {
        "IS",      "NOT",    "AND",    "OR",        "THEN",    "ELSE",     "WHEN",
        "CASE",    "LIKE",   "ILIKE",  "IN",        "BETWEEN", "DISTINCT", "AS",
        "SIMILAR", "ESCAPE", "WHERE",  "FROM",      "BY",      "LIMIT",    "OFFSET",
        "HAVING",  "UNION",  "EXCEPT", "INTERSECT", "COLLATE", "ORDER",    "GROUP"};
    return std::find(kWords.begin(), kWords.end(), upper_word) != kWords.end();
}

// INTERVAL '5' YEAR, INTERVAL '1-2' YEAR TO MONTH: a field word after an interval literal (or
// after TO there) qualifies the literal.
bool qualifies_interval(std::string_view upper_before, std::string_view prev_word,
                        std::string_view upper_word) {
    static constexpr std::array<std::string_view, 6> kFields = {"YEAR", "MONTH",  "DAY",
                                                                "HOUR", "MINUTE", "SECOND"};
    if (std::find(kFields.begin(), kFields.end(), upper_word) == kFields.end()) return false;
    if (!trim(upper_before).starts_with("INTERVAL")) return false;
    return upper_before.back() == '\'' || prev_word == "TO";
}

bool is_identifier(std::string_view word) {
    if (word.empty() || is_ascii_digit(word.front())) return false;
    return std::all_of(word.begin(), word.end(), [](char c) { return is_word_byte(c); });
}

}  // namespace

std::optional<BareAlias> split_bare_alias(std::string_view item) {
    const std::string upper = recognition_copy(item);
    std::size_t end = item.size();
    std::size_t start = end;
    while (start > 0 && is_word_byte(item[start - 1])) --start;
    if (start == 0 || start == end || whitespace_length_before(item, start) == 0) return {};
    const std::string_view word = item.substr(start);
    const std::string_view upper_word = std::string_view(upper).substr(start);
    if (!is_identifier(word) || is_keyword_alias(upper_word) || is_operator_word(upper_word)) {
        return {};
    }
    const std::string_view before = trim_end(item.substr(0, start));
    const std::string_view upper_before = trim_end(std::string_view(upper).substr(0, start));
    if (before.empty()) return {};
    const char last = upper_before.back();
    // A star ends an item only as "*" or "t.*"; otherwise it multiplies ("price * qty").
    const bool star_item = before == "*" || before.ends_with(".*");
    if (!(is_word_byte(last) || last == ')' || last == '\'' || last == '"' || star_item)) {
        return {};
    }
    std::size_t prev_start = upper_before.size();
    while (prev_start > 0 && is_word_byte(upper_before[prev_start - 1])) --prev_start;
    const std::string_view prev_word = upper_before.substr(prev_start);
    // After OVER a bare word names a window, not the item.
    if (is_operator_word(prev_word) || prev_word == "OVER") return {};
    if (qualifies_interval(upper_before, prev_word, upper_word)) return {};
    // The blanked copy shows a literal as blanks: a trailing word inside quotes is no alias.
    if (upper[start] == ' ') return {};
    return BareAlias{before, word};
}

}  // namespace kivdb
