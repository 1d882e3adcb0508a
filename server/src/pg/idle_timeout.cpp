// idle_in_transaction_session_timeout: reading its SET, RESET and SHOW and its values.
#include "pg/idle_timeout.h"

#include <array>
#include <charconv>
#include <utility>

#include "core/keywords.h"
#include "core/text_util.h"

namespace qorkiv {

namespace {

constexpr std::string_view kName = "IDLE_IN_TRANSACTION_SESSION_TIMEOUT";

struct Unit {
    std::string_view suffix;
    std::uint64_t ms;
};
// Largest first: SHOW gives the largest unit that divides the value.
constexpr std::array<Unit, 5> kUnits = {
    {{"d", 86400000}, {"h", 3600000}, {"min", 60000}, {"s", 1000}, {"ms", 1}}};
// PostgreSQL's bound: the largest int of milliseconds.
constexpr std::uint64_t kMaxTimeoutMs = 2147483647;

// The value text without its quotes and blanks.
std::string_view unquoted(std::string_view value) {
    value = kivdb::trim(value);
    while (value.ends_with(';')) value = kivdb::trim(value.substr(0, value.size() - 1));
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        value = kivdb::trim(value.substr(1, value.size() - 2));
    }
    return value;
}

std::optional<std::uint64_t> parse_timeout(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    const std::string_view unit =
        kivdb::trim(text.substr(static_cast<std::size_t>(end - text.data())));
    std::uint64_t scale = unit.empty() ? 1 : 0;
    for (const Unit& known : kUnits) {
        if (kivdb::iequals_ascii(unit, known.suffix)) scale = known.ms;
    }
    if (scale == 0 || number > kMaxTimeoutMs / scale) return std::nullopt;
    return number * scale;
}

kivdb::QueryResult invalid_value(std::string_view value) {
    return kivdb::QueryResult::error(
        "invalid value for parameter \"idle_in_transaction_session_"
        "timeout\": \"" +
            std::string(value) + "\"",
        "22023");
}

// The text after SET [SESSION] name and its TO or =, when the statement sets this setting.
std::optional<std::string_view> set_value(std::string_view statement) {
    std::optional<std::size_t> after = kivdb::match_leading_words(statement, {"SET", kName});
    if (!after) after = kivdb::match_leading_words(statement, {"SET", "SESSION", kName});
    if (!after) return std::nullopt;
    std::string_view rest = kivdb::trim(statement.substr(*after));
    if (rest.starts_with('=')) return rest.substr(1);
    if (std::optional<std::size_t> to = kivdb::match_leading_words(rest, {"TO"})) {
        return rest.substr(*to);
    }
    return std::nullopt;
}

bool is_alone(std::string_view statement, std::size_t after) {
    return unquoted(statement.substr(after)).empty();
}

}  // namespace

std::string idle_timeout_text(std::uint64_t timeout_ms) {
    if (timeout_ms == 0) return "0";
    for (const Unit& unit : kUnits) {
        if (timeout_ms % unit.ms == 0) {
            return std::to_string(timeout_ms / unit.ms) + std::string(unit.suffix);
        }
    }
    return std::to_string(timeout_ms) + "ms";
}

std::optional<kivdb::QueryResult> answer_idle_timeout(std::string_view statement,
                                                      std::uint64_t& timeout_ms,
                                                      std::uint64_t default_ms) {
    if (std::optional<std::size_t> after = kivdb::match_leading_words(statement, {"SHOW", kName});
        after && is_alone(statement, *after)) {
        return kivdb::QueryResult::single_text("idle_in_transaction_session_timeout",
                                               idle_timeout_text(timeout_ms));
    }
    if (std::optional<std::size_t> after = kivdb::match_leading_words(statement, {"RESET", kName});
        after && is_alone(statement, *after)) {
        timeout_ms = default_ms;
        return kivdb::QueryResult::command("RESET");
    }
    const std::optional<std::string_view> value = set_value(statement);
    if (!value) return std::nullopt;
    const std::string_view text = unquoted(*value);
    if (kivdb::iequals_ascii(text, "DEFAULT")) {
        timeout_ms = default_ms;
        return kivdb::QueryResult::command("SET");
    }
    const std::optional<std::uint64_t> parsed = parse_timeout(text);
    if (!parsed) return invalid_value(text);
    timeout_ms = *parsed;
    return kivdb::QueryResult::command("SET");
}

}  // namespace qorkiv
