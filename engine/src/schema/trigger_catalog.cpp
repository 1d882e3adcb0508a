// Parsing CREATE TRIGGER and DROP TRIGGER, and the trigger list's bookkeeping.
#include "schema/trigger_catalog.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Turns the text of trigger statements into plain records, and a record back into text. Each
// parser walks a view forward: a helper recognises one word or keyword and hands back the trimmed
// rest, where the next step starts. CREATE TRIGGER is read in two calls, with the rest left by
// parse_trigger_head passed on to parse_trigger_body. The results own their strings, so they may
// outlive the statement text.
constexpr std::size_t kCreateTriggerLength = 14;  // "CREATE TRIGGER"
constexpr std::size_t kDropTriggerLength = 12;    // "DROP TRIGGER"

// The first white-space-separated word of `text` (already trimmed) and the trimmed rest.
std::pair<std::string_view, std::string_view> split_first_word(std::string_view text) {
    // An empty text gives two empty views, so a missing name is not caught here but by the keyword
    // check that follows.
    std::size_t end = 0;
    while (end < text.size() && whitespace_length_at(text, end) == 0) ++end;
    return {text.substr(0, end), trim(text.substr(end))};
}

// When `text` begins with `keyword` (any case) followed by white space or the end of the
// text, the trimmed rest after it.
std::optional<std::string_view> after_keyword(std::string_view text, std::string_view keyword) {
    if (!istarts_with_ascii(text, keyword)) return std::nullopt;
    // Without this check a longer word would pass for the keyword, as "ONLINE" would for "ON".
    if (text.size() > keyword.size() && whitespace_length_at(text, keyword.size()) == 0) {
        return std::nullopt;
    }
    return trim(text.substr(keyword.size()));
}

// Trims again after each semicolon, so blanks between them do not stop the loop: "t1 ; ;" becomes
// "t1 ;" and then "t1".
std::string_view without_trailing_semicolons(std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.back() == ';') text = trim(text.substr(0, text.size() - 1));
    return text;
}

// Whether `text` is exactly one single-quoted literal (its first quote closes at its end).
bool is_single_literal(std::string_view text) {
    // The length test keeps out a lone quote, which would count as both the opening and the
    // closing one.
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '\'') continue;
        if (i + 1 < text.size() && text[i + 1] == '\'') {
            ++i;
            continue;
        }
        // The first quote that is not doubled closes the literal. In 'a' 'b' that is index 2 of 7
        // characters, so the text is not one literal.
        return i + 1 == text.size();
    }
    // Reached when the final quote is the second half of a doubled pair, as in 'a'', so the
    // literal never closes.
    return false;
}

template <typename Enum>
struct KeywordChoice {
    std::string_view keyword;
    Enum value;
};

constexpr std::array<KeywordChoice<TriggerTiming>, 2> kTimings{{
    {"BEFORE", TriggerTiming::Before},
    {"AFTER", TriggerTiming::After},
}};

constexpr std::array<KeywordChoice<TriggerEvent>, 3> kEvents{{
    {"INSERT", TriggerEvent::Insert},
    {"UPDATE", TriggerEvent::Update},
    {"DELETE", TriggerEvent::Delete},
}};

// The choice whose keyword begins `text` (followed by white space), and the rest after it.
template <typename Enum, std::size_t N>
std::optional<std::pair<Enum, std::string_view>> choose(
    const std::array<KeywordChoice<Enum>, N>& choices, std::string_view text) {
    for (const KeywordChoice<Enum>& choice : choices) {
        // after_keyword accepts a keyword at the end of the text. Here that is refused, so with
        // trimmed input the rest returned is not empty.
        if (text.size() <= choice.keyword.size()) continue;  // a keyword must be followed by more
        if (std::optional<std::string_view> rest = after_keyword(text, choice.keyword)) {
            return std::pair{choice.value, *rest};
        }
    }
    return std::nullopt;
}

// Semicolons go first: in "Orders"; the closing double quote ends the word only once the semicolon
// is off.
std::string table_name_from(std::string_view word) {
    return std::string(unquote_name(without_trailing_semicolons(word)));
}

}  // namespace

// create_trigger_text writes these words and choose reads them back, so they must match the
// spellings in kTimings; the same holds for event_keyword and kEvents.
std::string_view timing_keyword(TriggerTiming timing) {
    return timing == TriggerTiming::Before ? "BEFORE" : "AFTER";
}

std::string_view event_keyword(TriggerEvent event) {
    switch (event) {
        case TriggerEvent::Insert: return "INSERT";
        case TriggerEvent::Update: return "UPDATE";
        case TriggerEvent::Delete: break;
    }
    return "DELETE";
}

Result<TriggerHead> parse_trigger_head(std::string_view text) {
    TriggerHead head;
    // The leading words are skipped by length and not checked, so the caller must already have
    // recognised the statement. The min keeps substr from throwing on a shorter text.
    std::string_view rest = trim(text.substr(std::min(text.size(), kCreateTriggerLength)));
    auto [name, after_name] = split_first_word(rest);
    head.name = to_lower_ascii(name);

    auto timing = choose(kTimings, after_name);
    if (!timing) return Error{"CREATE TRIGGER: expected BEFORE or AFTER"};
    head.timing = timing->first;

    auto event = choose(kEvents, timing->second);
    if (!event) return Error{"CREATE TRIGGER: expected INSERT, UPDATE, or DELETE"};
    head.event = event->first;

    std::optional<std::string_view> on = after_keyword(event->second, "ON");
    // A bare "ON" passes after_keyword with an empty rest; the size test turns it into an error
    // instead of an empty table name.
    if (!on || event->second.size() <= 2) return Error{"CREATE TRIGGER: expected ON table_name"};
    auto [table, after_table] = split_first_word(*on);
    head.table = table_name_from(table);
    head.rest = std::string(after_table);
    return head;
}

Result<std::string> parse_trigger_body(std::string_view rest) {
    rest = trim(rest);
    if (std::optional<std::string_view> row = after_keyword(rest, "FOR EACH ROW")) rest = *row;
    std::optional<std::string_view> body = after_keyword(rest, "EXECUTE");
    if (!body) return Error{"CREATE TRIGGER: expected EXECUTE 'sql_body'"};
    std::string text = is_single_literal(*body) ? unquote_literal(*body)
                                                : std::string(without_trailing_semicolons(*body));
    // Catches EXECUTE with nothing after it, a literal holding only blanks, and a body made only
    // of semicolons.
    if (trim(text).empty()) return Error{"CREATE TRIGGER: empty trigger body"};
    return text;
}

Result<DropTriggerStatement> parse_drop_trigger(std::string_view text) {
    DropTriggerStatement drop;
    std::string_view rest = trim(text.substr(std::min(text.size(), kDropTriggerLength)));
    if (std::optional<std::string_view> after = after_keyword(rest, "IF EXISTS")) {
        drop.if_exists = true;
        rest = *after;
    }
    auto [name, after_name] = split_first_word(rest);
    drop.name = to_lower_ascii(name);
    std::optional<std::string_view> on = after_keyword(after_name, "ON");
    if (!on || after_name.size() <= 2) return Error{"DROP TRIGGER: expected ON table_name"};
    drop.table = table_name_from(split_first_word(*on).first);
    return drop;
}

void forget_table_triggers(std::vector<TriggerDef>& triggers, std::size_t table) {
    std::erase_if(triggers, [table](const TriggerDef& t) { return t.table == table; });
}

// Quotes in the body are doubled so that parse_trigger_body gets the same body back: SELECT 'x' is
// written as 'SELECT ''x''', one literal.
std::string create_trigger_text(const TriggerDef& trigger, std::string_view table_name) {
    std::string body = "'";
    for (char c : trigger.body) {
        body.push_back(c);
        if (c == '\'') body.push_back('\'');
    }
    body.push_back('\'');
    return "CREATE TRIGGER " + trigger.name + " " + std::string(timing_keyword(trigger.timing)) +
           " " + std::string(event_keyword(trigger.event)) + " ON " + std::string(table_name) +
           " EXECUTE " + body;
}

}  // namespace kivdb
