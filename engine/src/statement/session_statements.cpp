// Recognising the statements that touch no table data, by their leading words.
#include "statement/session_statements.h"

#include <array>
#include <initializer_list>
#include <string>

#include "core/keywords.h"
#include "state/engine_handle.h"
#include "statement/execute_sql.h"

namespace kivdb {

namespace {

using Words = std::initializer_list<std::string_view>;

// Leading words of the statements that change settings and names only.
const std::array<Words, 8> kSessionLeads = {{
    {"SET"},
    {"RESET"},
    {"DISCARD"},
    {"PREPARE"},
    {"DEALLOCATE"},
    {"LISTEN"},
    {"UNLISTEN"},
    {"NOTIFY"},
}};

// Leading words of the statements among those that do more than that.
const std::array<Words, 2> kDoingMore = {{
    {"SET", "CONSTRAINTS"},
    {"PREPARE", "TRANSACTION"},
}};

// The settings whose SET and RESET reach no engine state (statement/settings.h): the session's
// time zone, time limits, name and read-only default, and the client settings accepted as they
// are.
const std::array<Words, 15> kSessionOnlySettings = {{
    {"APPLICATION_NAME"},
    {"DEFAULT_TRANSACTION_READ_ONLY"},
    {"CLIENT_ENCODING"},
    {"DATESTYLE"},
    {"EXTRA_FLOAT_DIGITS"},
    {"INTERVALSTYLE"},
    {"STANDARD_CONFORMING_STRINGS"},
    {"TIMEZONE"},
    {"TIME", "ZONE"},
    {"STATEMENT_TIMEOUT"},
    {"LOCK_TIMEOUT"},
    {"SESSION", "CHARACTERISTICS", "AS", "TRANSACTION"},
    {"TRANSACTION", "ISOLATION"},
    {"TRANSACTION", "READ"},
    {"ALL"},  // RESET ALL: the session's time limits
}};

// The engine's own settings (statement/settings.h finds them anywhere in a SET) and speed mode's:
// a statement naming one is left to the road.
constexpr std::array<std::string_view, 6> kEngineSettingNames = {"SEARCH_PATH",
                                                                 "SERVEROUTPUT",
                                                                 "MAX_RESULT_ROWS",
                                                                 "MAX_QUERY_TIME_SEC",
                                                                 "MAX_STATEMENT_MEMORY_MB",
                                                                 "VELTRA_POINTS"};

// Leading words of the statements whose whole effect is a name kept under the names' own lock,
// or nothing.
const std::array<Words, 5> kNameLeads = {{
    {"DISCARD"},
    {"PREPARE"},
    {"DEALLOCATE"},
    {"LISTEN"},
    {"UNLISTEN"},
}};

// The row cap's settings are logged (dml/row_cap.h): they must take their place among the
// transactions' records like any write.
constexpr std::string_view kLoggedSettingPrefix = "KIVPOUND_";

bool leads_with_any(std::string_view upper, const auto& leads) {
    for (const Words& words : leads) {
        if (match_leading_words(upper, words)) return true;
    }
    return false;
}

bool changes_only_names(std::string_view upper) {
    return leads_with_any(upper, kSessionLeads) && !leads_with_any(upper, kDoingMore) &&
           upper.find(kLoggedSettingPrefix) == std::string_view::npos;
}

// EXPLAIN without ANALYZE (in any place: "EXPLAIN ANALYZE" and an option list alike) only
// describes the statement.
bool only_explains(std::string_view upper) {
    return starts_with_words(upper, "EXPLAIN") && !find_word(upper, "ANALYZE") &&
           !find_word(upper, "ANALYSE");
}

// Whether the raw text may be one of them: every write asks, so most are turned away before the
// recognition copy is made. A leading comment is looked past in the copy.
bool may_be_one(std::string_view sql) {
    const std::size_t start = sql.find_first_not_of(" \t\r\n\f");
    if (start == std::string_view::npos) return false;
    const std::string_view text = sql.substr(start);
    return text.starts_with("--") || text.starts_with("/*") ||
           leads_with_any(text, kSessionLeads) || starts_with_words(text, "EXPLAIN");
}

// SET [SESSION | LOCAL] name or RESET name, for a name among kSessionOnlySettings.
bool sets_session_only(std::string_view upper) {
    std::optional<std::size_t> after = match_leading_words(upper, {"SET"});
    if (!after) after = match_leading_words(upper, {"RESET"});
    if (!after) return false;
    std::string_view rest = upper.substr(*after);
    if (const std::optional<std::size_t> scope = match_leading_words(rest, {"LOCAL"})) {
        rest.remove_prefix(*scope);
    } else if (!match_leading_words(rest, {"SESSION", "CHARACTERISTICS"})) {
        if (const std::optional<std::size_t> session = match_leading_words(rest, {"SESSION"})) {
            rest.remove_prefix(*session);
        }
    }
    if (!leads_with_any(rest, kSessionOnlySettings)) return false;
    for (const std::string_view name : kEngineSettingNames) {
        if (upper.find(name) != std::string_view::npos) return false;
    }
    return true;
}

bool runs_without_engine(std::string_view upper) {
    if (!changes_only_names(upper)) return false;
    return sets_session_only(upper) || leads_with_any(upper, kNameLeads);
}

}  // namespace

std::optional<QueryResult> answer_without_engine_lock(EngineHandle& handle, SessionId session,
                                                      std::string_view sql) {
    if (!may_be_one(sql) || !runs_without_engine(recognition_copy(sql))) return std::nullopt;
    // An open transaction answers its statements itself once it is aborted.
    if (handle.in_transaction(session)) return std::nullopt;
    return execute_shared_read(handle.session_engine(), sql, session);
}

std::optional<LockNeeds> session_statement_needs(std::string_view sql) {
    if (!may_be_one(sql)) return std::nullopt;
    const std::string upper = recognition_copy(sql);
    if (changes_only_names(upper)) return hold_nothing();
    if (only_explains(upper)) return read_anything();
    return std::nullopt;
}

}  // namespace kivdb
