// SET and RESET of the session's time limits.
#include "statement/session_limit_statements.h"

#include <array>
#include <initializer_list>
#include <string>

#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/session_limit_settings.h"
#include "statement/setting_value.h"

namespace kivdb {

namespace {

// Answers SET and RESET of the two limits named here and hands other statements back as nullopt.
// RESET is tried first; a SET then passes through after_set_name, value_after and answer_set,
// which stores the value with set_session_limit. find_session_limit must know each of these names,
// since its result is dereferenced directly.
constexpr std::array<std::string_view, 2> kNames = {"STATEMENT_TIMEOUT", "LOCK_TIMEOUT"};

// The value after "=" or "TO", without its quotes; nothing when neither follows.
std::optional<std::string_view> value_after(std::string_view rest) {
    std::optional<std::string_view> value = setting_value_after(rest);
    // The size check keeps a lone quote from counting as both ends; '5s' gives 5s, and '' an empty
    // value, still distinct from nullopt.
    if (value && value->size() >= 2 && value->front() == '\'' && value->back() == '\'') {
        value = value->substr(1, value->size() - 2);
    }
    return value;
}

// The offset after "SET [SESSION | LOCAL] name" for one of the names, and which.
std::optional<std::size_t> after_set_name(std::string_view text, std::string_view& name) {
    for (const std::string_view candidate : kNames) {
        // For "SET LOCAL lock_timeout = 5" the third list matches on the second candidate, and the
        // offset falls after the name.
        for (const auto& words : {std::initializer_list<std::string_view>{"SET", candidate},
                                  {"SET", "SESSION", candidate},
                                  {"SET", "LOCAL", candidate}}) {
            if (const std::optional<std::size_t> at = match_leading_words(text, words)) {
                name = candidate;
                return at;
            }
        }
    }
    return std::nullopt;
}

QueryResult answer_set(const Engine& engine, std::string_view name, std::string_view value) {
    Result<std::string> set = set_session_limit(engine, *find_session_limit(name), value);
    if (!set) return QueryResult::error(set.error(), "22023");
    return QueryResult::command("SET");
}

}  // namespace

std::optional<QueryResult> answer_session_limit_statement(const Engine& engine,
                                                          const Statement& s) {
    // Semicolons go first, or "RESET ALL;" would leave "ALL;" as the name.
    const std::string_view text = strip_trailing_semicolons(trim(s.text));
    if (const std::optional<std::size_t> reset = match_leading_words(text, {"RESET"})) {
        const std::string_view name = trim(text.substr(*reset));
        if (iequals_ascii(name, "ALL")) {
            for (const std::string_view each : kNames) {
                (void)set_session_limit(engine, *find_session_limit(each), "DEFAULT");
            }
            return std::nullopt;
        }
        // Null means the name is no limit, so the RESET is left to others.
        const SessionLimitSetting* setting = find_session_limit(name);
        if (setting == nullptr) return std::nullopt;
        (void)set_session_limit(engine, *setting, "DEFAULT");
        return QueryResult::command("RESET");
    }
    std::string_view name;
    const std::optional<std::size_t> at = after_set_name(text, name);
    if (!at) return std::nullopt;
    const std::optional<std::string_view> value = value_after(text.substr(*at));
    // A limit was named without "=" or TO, as in "SET lock_timeout", so the statement is refused
    // here, not passed on.
    if (!value) return QueryResult::error("syntax error at end of input", "42601");
    return answer_set(engine, name, *value);
}

}  // namespace kivdb
