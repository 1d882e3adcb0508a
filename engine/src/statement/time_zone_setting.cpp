// SET TIME ZONE and its spellings, on the session record bound to the running thread.
#include "statement/time_zone_setting.h"

#include <string>
#include <string_view>

#include "core/interval_input.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "core/time_zone.h"

namespace kivdb {

namespace {

// What follows `word` at `at` in `upper` (blanks skipped), when the word is there.
std::optional<std::size_t> after_word(std::string_view upper, std::size_t at, std::string_view word) {
    while (at < upper.size() && upper[at] == ' ') ++at;
    // substr cuts the count to what is left, so a text shorter than the word just compares
    // unequal. It would throw for a start past the end, so `at` must not exceed the size of
    // `upper`.
    if (upper.substr(at, word.size()) != word) return std::nullopt;
    const std::size_t end = at + word.size();
    // The match must end at a word boundary: TIME does not match the start of TIMEZONE, so the
    // caller can try the two spellings in turn.
    if (end < upper.size() && is_word_byte(upper[end])) return std::nullopt;
    return end;
}

// The value text SET names: a quoted text unquoted, INTERVAL '…' as its hours, else the word.
std::string zone_value(std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.back() == ';') text = trim(text.substr(0, text.size() - 1));
    if (istarts_with_ascii(text, "INTERVAL")) {
        const std::size_t open = text.find('\'');
        const std::size_t close = text.rfind('\'');
        // Without two separate quotes there is no span to parse and the text goes on as written; a
        // lone quote gives open == close.
        if (open == std::string_view::npos || close <= open) return std::string(text);
        const IntervalParts span = parse_interval(text.substr(open + 1, close - open - 1));
        // 3.6e9 is the microseconds in an hour: a span of 19,800,000,000 gives 5.5, handed on as
        // "5.500000". Words after the closing quote, such as HOUR TO MINUTE, are not read.
        const double hours = static_cast<double>(interval_span_micros(span)) / 3.6e9;
        return std::to_string(hours);
    }
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        return std::string(unquote_sql_literal(text));
    }
    return std::string(text);
}

}  // namespace

std::optional<QueryResult> answer_time_zone_setting(const Statement& s) {
    const std::string_view upper = s.upper;
    if (const std::optional<std::size_t> reset = after_word(upper, 0, "RESET")) {
        const bool named = after_word(upper, *reset, "TIMEZONE") ||
                           [&] {
                               const auto time = after_word(upper, *reset, "TIME");
                               return time && after_word(upper, *time, "ZONE");
                           }();
        // RESET of another setting is left unanswered, before any zone is touched.
        if (!named) return std::nullopt;
        (void)set_session_zone("DEFAULT", false);
        return QueryResult::command("RESET");
    }
    std::optional<std::size_t> at = after_word(upper, 0, "SET");
    if (!at) return std::nullopt;
    bool transaction_local = false;
    if (const auto session = after_word(upper, *at, "SESSION")) at = session;
    if (const auto local = after_word(upper, *at, "LOCAL")) {
        at = local;
        transaction_local = true;
    }
    std::optional<std::size_t> value_at;
    // TIME needs ZONE and then takes its value directly, while TIMEZONE needs = or TO first;
    // otherwise value_at stays empty and the statement is not answered.
    if (const auto time = after_word(upper, *at, "TIME")) {
        value_at = after_word(upper, *time, "ZONE");
    } else if (const auto name = after_word(upper, *at, "TIMEZONE")) {
        std::size_t pos = *name;
        while (pos < upper.size() && upper[pos] == ' ') ++pos;
        if (pos < upper.size() && upper[pos] == '=') {
            value_at = pos + 1;
        } else {
            value_at = after_word(upper, pos, "TO");
        }
    }
    if (!value_at) return std::nullopt;
    // The offset was found in `upper` but cuts `text`, so the two views must line up byte for
    // byte.
    Result<std::string> set = set_session_zone(zone_value(s.text.substr(*value_at)), transaction_local);
    if (!set) return QueryResult::error(set.error(), "22023");
    return QueryResult::command("SET");
}

}  // namespace kivdb
