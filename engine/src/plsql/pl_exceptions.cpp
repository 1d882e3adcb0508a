// Exception names, codes and handler matching.
#include "plsql/pl_exceptions.h"

#include <charconv>

#include "core/error_fields.h"
#include "core/text_util.h"
#include "plsql/condition_names.h"

namespace kivdb {
namespace {

// Sorts failures by their text: a message is matched against a table of upper-case phrases, and
// the row found supplies the predefined name, the numeric code and the SQLSTATE. A handler's names
// are tested one by one, each in a fixed order of kinds: OTHERS, SQLSTATE literal, declared
// exception, predefined name, condition name, then plain word search. RAISE by name resolves
// declared, predefined and condition names in that same order, so that what it builds is caught
// under the name that raised it. Diagnostics come from the fields given with the exception first
// and from the wording of the message second. The tables are constant, so the functions keep no
// state between calls.
struct Predefined {
    std::string_view name;
    std::int32_t code;
    std::string_view sqlstate;
    std::string_view phrases[3];
};

// In matching order: the first row with a phrase in the message names it.
constexpr Predefined kPredefined[] = {
    {"NO_DATA_FOUND", -1403, "P0002", {"NO DATA", "NO_DATA_FOUND", {}}},
    {"TOO_MANY_ROWS", -1422, "P0003", {"MULTIPLE ROWS", "TOO_MANY_ROWS", {}}},
    {"ZERO_DIVIDE", -1476, "22012", {"DIVISION BY ZERO", "ZERO_DIVIDE", "DIV_BY_ZERO"}},
    {"DUP_VAL_ON_INDEX", -1, "23505", {"DUPLICATE", "DUP_VAL_ON_INDEX", {}}},
    {"VALUE_ERROR", -6502, "22000", {"VALUE_ERROR", "INVALID CONVERSION", {}}},
    {"INVALID_CURSOR", -1001, "34000", {"INVALID_CURSOR", "INVALID CURSOR", {}}},
    {"CURSOR_ALREADY_OPEN", -6511, "42P03", {"CURSOR_ALREADY_OPEN", "ALREADY OPEN", {}}},
    {"INVALID_NUMBER", -1722, "22P02", {"INVALID_NUMBER", "INVALID NUMBER", {}}},
    {"LOGIN_DENIED", -1017, "28000", {"LOGIN_DENIED", "LOGIN DENIED", {}}},
    {"STORAGE_ERROR", -6500, "53200", {"STORAGE_ERROR", "OUT OF MEMORY", {}}},
    {"TIMEOUT_ON_RESOURCE", -51, "57014", {"TIMEOUT", {}, {}}},
};
// Kept out of the table because it has no phrases: it is the answer when no row matches, and
// lookups by name must test it separately.
constexpr Predefined kProgramError = {"PROGRAM_ERROR", -6501, "P0001", {}};

// Phrases match anywhere in the upper-cased message, not only as whole words, so a new phrase can
// capture messages meant for rows below it.
const Predefined& predefined_for(std::string_view message) {
    const std::string upper = to_upper_ascii(message);
    for (const Predefined& row : kPredefined) {
        for (std::string_view phrase : row.phrases) {
            // Unused phrase slots must be skipped: an empty phrase is found in every text, so the
            // first row would take every message.
            if (!phrase.empty() && upper.find(phrase) != std::string::npos) return row;
        }
    }
    return kProgramError;
}

// The result points into the constant tables, which lets name_takes recognise PROGRAM_ERROR by
// comparing addresses.
const Predefined* predefined_named(std::string_view upper_name) {
    for (const Predefined& row : kPredefined) {
        if (row.name == upper_name) return &row;
    }
    return upper_name == kProgramError.name ? &kProgramError : nullptr;
}

// The number of a leading "ORA-nnnnn:", negated.
std::optional<std::int32_t> ora_code(std::string_view message) {
    if (!istarts_with_ascii(message, "ORA-")) return std::nullopt;
    const std::size_t colon = message.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = message.substr(4, colon - 4);
    std::int32_t value = 0;
    // In "ORA-01403: no data found" the colon is at 9, so the digits are "01403" and the result is
    // -1403. Anything left over before the colon, or a number too large for 32 bits, gives
    // nullopt, and the caller falls back to the phrases.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return -value;
}

bool is_word_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Both neighbours of a hit must be non-word characters: THING is not found in BAD_THING, because
// the underscore belongs to the word. Lower-case letters count as breaks, so the text has to be
// upper-cased first.
bool contains_word(std::string_view upper_text, std::string_view word) {
    for (std::size_t at = upper_text.find(word); at != std::string_view::npos;
         at = upper_text.find(word, at + 1)) {
        const bool before = at == 0 || !is_word_char(upper_text[at - 1]);
        const std::size_t after = at + word.size();
        if (before && (after == upper_text.size() || !is_word_char(upper_text[after]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view exception_name_for_message(std::string_view message) {
    return predefined_for(message).name;
}

std::int32_t sqlcode_for_message(std::string_view message) {
    // An explicit number beats the phrases: "ORA-20001: duplicate order" gives -20001, although
    // its name is still DUP_VAL_ON_INDEX and its derived SQLSTATE 23505.
    if (const auto code = ora_code(message)) return *code;
    return predefined_for(message).code;
}

std::string sqlstate_for_message(std::string_view message) {
    return std::string(predefined_for(message).sqlstate);
}

std::optional<std::string> handler_sqlstate(std::string_view upper_name) {
    static constexpr std::string_view kWord = "SQLSTATE";
    if (!upper_name.starts_with(kWord)) return std::nullopt;
    const std::string_view quoted = trim(upper_name.substr(kWord.size()));
    // The size test comes first because a lone quote would pass as both the opening and the
    // closing one. The text between the quotes is returned unchecked.
    if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') return std::nullopt;
    return std::string(quoted.substr(1, quoted.size() - 2));
}

namespace {

// The first kind that recognises the name gives the final answer, except that a failed SQLSTATE or
// predefined match does not fall through to the word search. A declared exception therefore hides
// a predefined one of the same name.
bool name_takes(const std::string& name, const PlRaised& raised, const std::string& upper,
                const PlEnvironment& variables) {
    if (name == "OTHERS") return others_takes(raised.sqlstate);
    if (const auto code = handler_sqlstate(name)) {
        return sqlstate_condition_matches(*code, raised.sqlstate);
    }
    if (const auto code = variables.exception_code(name)) {
        // A plain declaration is raised by name only; EXCEPTION_INIT binds a code.
        if (upper == name) return true;
        // Here -20000 stands for a declaration without a bound code, so it must not match by
        // number. With -1 bound, a message containing "duplicate" matches, as its code is -1 too.
        return *code != -20000 && *code == sqlcode_for_message(raised.message);
    }
    if (const Predefined* row = predefined_named(name)) {
        if (name == exception_name_for_message(raised.message)) return true;
        // PROGRAM_ERROR is excluded from the match by state because its P0001 is also the state of
        // declared and unknown names raised below; it would otherwise take all of those.
        return row != &kProgramError && row->sqlstate == raised.sqlstate;
    }
    if (condition_sqlstate(name)) return condition_name_matches(name, raised.sqlstate);
    return contains_word(upper, name);
}

}  // namespace

PlRaised exception_raised_by_name(const std::string& upper_name, const PlEnvironment& variables) {
    if (variables.exception_code(upper_name)) return PlRaised{upper_name, "P0001"};
    if (const Predefined* row = predefined_named(upper_name)) {
        return PlRaised{upper_name, std::string(row->sqlstate)};
    }
    if (const auto code = condition_sqlstate(upper_name)) {
        return PlRaised{to_lower_ascii(upper_name), std::string(*code)};
    }
    // An unknown name becomes the message itself, which name_takes can later find by its word
    // search.
    return PlRaised{upper_name, "P0001"};
}

QueryResult raised_result(const PlRaised& raised) {
    return QueryResult::error(raised.message, raised.sqlstate);
}

namespace {

// The name in double quotes after `lead` in a message; empty when the message has none.
std::string quoted_after(std::string_view message, std::string_view lead) {
    const std::size_t at = message.find(lead);
    if (at == std::string_view::npos) return {};
    // The lead includes the opening quote, so the name starts right after it.
    const std::size_t from = at + lead.size();
    const std::size_t to = message.find('"', from);
    if (to == std::string_view::npos) return {};
    return std::string(message.substr(from, to - from));
}

// A name a constraint violation's message gives: what RAISE USING gave wins.
std::string violation_name(const PlRaised& raised, std::string_view message, std::string_view item) {
    static constexpr struct {
        std::string_view item;
        std::string_view leads[2];
    } kLeads[] = {
        {"CONSTRAINT_NAME", {"constraint \"", {}}},
        {"TABLE_NAME", {"relation \"", "on table \""}},
        {"COLUMN_NAME", {"in column \"", {}}},
    };
    // Only class 23, integrity violations, is read this way. From `null value in column "a" of
    // relation "t"` come the column a and the table t, while the constraint name stays empty.
    if (!raised.sqlstate.starts_with("23")) return {};
    for (const auto& row : kLeads) {
        if (row.item != item) continue;
        for (const std::string_view lead : row.leads) {
            // An empty lead would match at position 0 and return the text before the first quote
            // as a name.
            if (lead.empty()) continue;
            if (std::string name = quoted_after(message, lead); !name.empty()) return name;
        }
    }
    return {};
}

}  // namespace

std::string stacked_diagnostic(const PlRaised& raised, std::string_view item) {
    const ErrorFields fields = error_fields(raised.message);
    if (item == "RETURNED_SQLSTATE") return raised.sqlstate;
    if (item == "MESSAGE_TEXT") return std::string(fields.message);
    if (item == "PG_EXCEPTION_DETAIL") return std::string(fields.detail);
    if (item == "PG_EXCEPTION_HINT") return std::string(fields.hint);
    const std::pair<std::string_view, const std::string*> given[] = {
        {"COLUMN_NAME", &raised.names.column},
        {"CONSTRAINT_NAME", &raised.names.constraint},
        {"PG_DATATYPE_NAME", &raised.names.datatype},
        {"TABLE_NAME", &raised.names.table},
        {"SCHEMA_NAME", &raised.names.schema}};
    for (const auto& [name, value] : given) {
        // An empty given name counts as not given, so the message is still searched.
        if (name == item && !value->empty()) return *value;
    }
    if (item == "SCHEMA_NAME") {
        // Messages carry no schema, so "public" is reported exactly when a table name can be read
        // from them.
        return violation_name(raised, fields.message, "TABLE_NAME").empty() ? "" : "public";
    }
    return violation_name(raised, fields.message, item);
}

bool handler_takes(const PlHandler& handler, const PlRaised& raised,
                   const PlEnvironment& variables) {
    // Upper-cased once for all names, since both the comparison with a declared name and the word
    // search need it.
    const std::string upper = to_upper_ascii(raised.message);
    for (const std::string& name : handler.names) {
        if (name_takes(name, raised, upper, variables)) return true;
    }
    return false;
}

}  // namespace kivdb
