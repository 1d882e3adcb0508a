// Recognising the statements that touch no table data, by their leading words.
#include "statement/session_statements.h"

#include <array>
#include <initializer_list>
#include <string>

#include "core/keywords.h"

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

}  // namespace

std::optional<LockNeeds> session_statement_needs(std::string_view sql) {
    if (!may_be_one(sql)) return std::nullopt;
    const std::string upper = recognition_copy(sql);
    if (changes_only_names(upper)) return hold_nothing();
    if (only_explains(upper)) return read_anything();
    return std::nullopt;
}

}  // namespace kivdb
