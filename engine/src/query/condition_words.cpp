// The words of a condition as written: keywords, calls and types, and qualified names.
#include "query/condition_words.h"

#include <algorithm>
#include <array>

#include "core/quoting.h"
#include "core/text_util.h"
#include "query/relation.h"
#include "query/subqueries.h"

namespace kivdb {

namespace {

// Words that stand in a condition without naming a column.
constexpr std::array<std::string_view, 24> kConditionWords = {
    "TRUE", "FALSE", "NULL", "AND",  "OR",   "NOT",  "IS",   "IN",       "BETWEEN", "LIKE",
    "ILIKE", "AS",   "ANY",  "ALL",  "SOME", "CASE", "WHEN", "THEN",     "ELSE",    "END",
    "DISTINCT", "FROM", "EXISTS", "ARRAY"};

}  // namespace

bool is_condition_word(std::string_view token) {
    return std::any_of(kConditionWords.begin(), kConditionWords.end(),
                       [&](std::string_view word) { return iequals_ascii(token, word); });
}

// Looks at the text right after the name first, blanks skipped, then at the text right before it.
// In `lower(a.x)` the word `lower` is caught by the parenthesis; in `a.x::date` the word `date` is
// caught by the `::` before it.
bool names_call_or_type(std::string_view text, std::size_t start, std::size_t length) {
    const std::string_view after = trim_start(text.substr(start + length));
    if (!after.empty() && after.front() == '(') return true;
    const std::string_view before = trim_end(text.substr(0, start));
    if (before.ends_with("::")) return true;
    // The byte before AS must not belong to a word, or a word that merely ends in "as" would pass
    // for the keyword. `CAST(a.x AS date)` has a blank there, so `date` is a type; after `has` the
    // byte is `h`, so it is not.
    return before.size() >= 2 && iequals_ascii(before.substr(before.size() - 2), "AS") &&
           (before.size() == 2 || !is_word_byte(before[before.size() - 3]));
}

// Only `name` is unquoted here, so the entries of `names` must come without quotes.
bool names_one_of(const std::vector<std::string>& names, std::string_view name) {
    name = unquote(name);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& known) { return iequals_ascii(known, name); });
}

// A single word that is unqualified, or qualified by another source, settles the answer as false;
// `other` then stays set and the remaining words are passed over. With names {a}, `a.x = 1` holds
// and `a.x = b.y` does not. A condition that names no column at all also holds.
bool names_only_qualified_by(std::string_view condition, const std::vector<std::string>& names) {
    if (has_subquery(condition)) return false;
    bool other = false;
    for_each_identifier(condition, [&](std::size_t start, std::size_t length, std::string_view token) {
        if (other || is_condition_word(token) || names_call_or_type(condition, start, length)) return;
        const std::size_t dot = token.rfind('.');
        other = dot == std::string_view::npos || !names_one_of(names, token.substr(0, dot));
    });
    return !other;
}

}  // namespace kivdb
