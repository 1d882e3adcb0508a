// Looking up condition names and matching handlers by SQLSTATE.
#include "plsql/condition_names.h"

#include "core/text_util.h"

namespace kivdb {

// Resolves condition names by a linear scan of one table and decides whether a handler takes an
// error by comparing five-character codes; matching by name builds on matching by code.
std::optional<std::string_view> condition_sqlstate(std::string_view name) {
    for (const ConditionName& row : condition_names()) {
        if (iequals_ascii(row.name, name)) return row.sqlstate;
    }
    return std::nullopt;
}

bool sqlstate_condition_matches(std::string_view condition, std::string_view sqlstate) {
    if (condition.size() != 5 || sqlstate.size() != 5) return false;
    // A class code compares two characters only: 23000 takes 23505, while 23505 takes just itself.
    if (condition.substr(2) == "000") return condition.substr(0, 2) == sqlstate.substr(0, 2);
    return condition == sqlstate;
}

bool condition_name_matches(std::string_view name, std::string_view sqlstate) {
    for (const ConditionName& row : condition_names()) {
        // The scan goes on past a row whose code does not match, since another row may give the
        // same name a different code.
        if (iequals_ascii(row.name, name) && sqlstate_condition_matches(row.sqlstate, sqlstate)) {
            return true;
        }
    }
    return false;
}

bool is_sqlstate_text(std::string_view text) {
    if (text.size() != 5) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

bool others_takes(std::string_view sqlstate) { return sqlstate != "57014" && sqlstate != "P0004"; }

}  // namespace kivdb
