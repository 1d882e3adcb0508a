// SET DateStyle and its spellings, on the session record bound to the running thread.
#include "statement/date_style_setting.h"

#include <string>
#include <string_view>

#include "core/date_style.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// The list SET names, as one text: each quoted entry unquoted, the entries joined by commas.
std::string date_style_value(std::string_view text) {
    std::string out;
    for (const std::string_view piece : split_top_level(text)) {
        const std::string_view entry = trim(piece);
        // The separator depends on the text gathered so far, so an empty first entry leaves no
        // leading comma.
        if (!out.empty()) out += ", ";
        if (std::optional<std::string> literal = read_quoted_literal(entry)) {
            out += *literal;
        } else {
            out += entry;
        }
    }
    return out;
}

}  // namespace

std::optional<QueryResult> answer_date_style_setting(const Statement& s) {
    const std::string_view text = strip_trailing_semicolons(trim(s.text));
    if (const std::optional<std::size_t> all = match_leading_words(text, {"RESET", "ALL"})) {
        // RESET ALL resets the other settings too, which answer it.
        if (trim(text.substr(*all)).empty()) (void)set_session_date_style("DEFAULT", false);
        return std::nullopt;
    }
    if (const std::optional<std::size_t> reset =
            match_leading_words(text, {"RESET", "DATESTYLE"})) {
        // With further words after the name this is not the plain RESET, and the statement is left
        // to other handlers.
        if (!trim(text.substr(*reset)).empty()) return std::nullopt;
        (void)set_session_date_style("DEFAULT", false);
        return QueryResult::command("RESET");
    }
    std::optional<std::size_t> at = match_leading_words(text, {"SET"});
    if (!at) return std::nullopt;
    std::string_view rest = text.substr(*at);
    // Only LOCAL sets this; SET and SET SESSION both pass false to set_session_date_style.
    bool transaction_local = false;
    if (const auto session = match_leading_words(rest, {"SESSION"})) rest.remove_prefix(*session);
    if (const auto local = match_leading_words(rest, {"LOCAL"})) {
        rest.remove_prefix(*local);
        transaction_local = true;
    }
    const std::optional<std::size_t> name = match_leading_words(rest, {"DATESTYLE"});
    // Up to here any mismatch means another statement, so the answer is nothing. Once the name has
    // matched, the statement belongs to this function and mistakes in it are answered as errors.
    if (!name) return std::nullopt;
    // Trimmed so that an '=' written after a space is the first character for the test below.
    rest = trim(rest.substr(*name));
    if (rest.starts_with('=')) {
        rest.remove_prefix(1);
    } else if (const auto to = match_leading_words(rest, {"TO"})) {
        rest.remove_prefix(*to);
    } else {
        // SET DateStyle ISO, with neither '=' nor TO, ends here, quoting what follows the name.
        return QueryResult::error("syntax error at or near \"" + std::string(rest) + "\"", "42601");
    }
    if (trim(rest).empty()) return QueryResult::error("syntax error at end of input", "42601");
    // SET LOCAL DateStyle TO 'SQL', DMY passes "SQL, DMY" and true. The setter judges the words;
    // this function looks only at the form around them.
    Result<std::string> set = set_session_date_style(date_style_value(rest), transaction_local);
    if (!set) return QueryResult::error(set.error());
    return QueryResult::command("SET");
}

}  // namespace kivdb
