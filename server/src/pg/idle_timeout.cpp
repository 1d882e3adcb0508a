// idle_in_transaction_session_timeout: reading its SET, RESET and SHOW and its values.
#include "pg/idle_timeout.h"

#include "core/duration_setting.h"
#include "core/keywords.h"
#include "core/text_util.h"

namespace qorkiv {

namespace {

constexpr std::string_view kName = "IDLE_IN_TRANSACTION_SESSION_TIMEOUT";

// The value text without its quotes and blanks.
std::string_view unquoted(std::string_view value) {
    // Semicolons go before quotes, so that the closing quote is the last character when it is
    // tested: " '5000' ; " becomes '5000' and then 5000. A semicolon inside the quotes stays part
    // of the value.
    value = kivdb::trim(value);
    while (value.ends_with(';')) value = kivdb::trim(value.substr(0, value.size() - 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        value = kivdb::trim(value.substr(1, value.size() - 2));
    }
    return value;
}

// The text after SET [SESSION] name and its TO or =, when the statement sets this setting.
std::optional<std::string_view> set_value(std::string_view statement) {
    // Each match gives the offset just past the matched words, so the text after the name can be
    // cut from the statement. The result is a view into the statement, not a copy.
    std::optional<std::size_t> after = kivdb::match_leading_words(statement, {"SET", kName});
    if (!after) after = kivdb::match_leading_words(statement, {"SET", "SESSION", kName});
    if (!after) return std::nullopt;
    std::string_view rest = kivdb::trim(statement.substr(*after));
    if (rest.starts_with('=')) return rest.substr(1);
    if (std::optional<std::size_t> to = kivdb::match_leading_words(rest, {"TO"})) {
        return rest.substr(*to);
    }
    // With neither = nor TO after the name, the statement counts as not recognised and
    // answer_idle_timeout returns nullopt instead of an error.
    return std::nullopt;
}

bool is_alone(std::string_view statement, std::size_t after) {
    return unquoted(statement.substr(after)).empty();
}

}  // namespace

std::optional<kivdb::QueryResult> answer_idle_timeout(std::string_view statement,
                                                      std::uint64_t& timeout_ms,
                                                      std::uint64_t default_ms) {
    // Text left after the name makes this test fail; the RESET and SET forms do not match either,
    // so the caller gets nullopt.
    if (std::optional<std::size_t> after = kivdb::match_leading_words(statement, {"SHOW", kName});
        after && is_alone(statement, *after)) {
        return kivdb::QueryResult::single_text("idle_in_transaction_session_timeout",
                                               kivdb::duration_text(timeout_ms));
    }
    if (std::optional<std::size_t> after = kivdb::match_leading_words(statement, {"RESET", kName});
        after && is_alone(statement, *after)) {
        timeout_ms = default_ms;
        return kivdb::QueryResult::command("RESET");
    }
    const std::optional<std::string_view> value = set_value(statement);
    if (!value) return std::nullopt;
    const std::string_view text = unquoted(*value);
    // Compared after unquoting, so 'default' in quotes also restores the default; it has to come
    // before the parser, which reads durations.
    if (kivdb::iequals_ascii(text, "DEFAULT")) {
        timeout_ms = default_ms;
        return kivdb::QueryResult::command("SET");
    }
    const kivdb::Result<std::uint64_t> parsed =
        kivdb::parse_duration_ms("idle_in_transaction_session_timeout", text);
    // Returning before the assignment keeps the session's previous timeout when the value is
    // refused.
    if (!parsed) return kivdb::QueryResult::error(parsed.error(), "22023");
    timeout_ms = *parsed;
    return kivdb::QueryResult::command("SET");
}

}  // namespace qorkiv
