// Editions: CREATE and DROP EDITION are logged and the list is re-logged over checkpoints; the
// session's current edition is kept in memory only and starts at ORA$BASE again after a restart.
#include <algorithm>
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/feature_log.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// The first word after `prefix` bytes, a trailing ";" removed, lower-cased.
std::string word_after(std::string_view text, std::size_t prefix) {
    return to_lower_ascii(
        strip_trailing_semicolons(first_word(trim(text.substr(std::min(prefix, text.size()))))));
}

// The edition that `name` (lower-cased) names, as it is stored: the built-in ORA$BASE keeps its
// upper case.
const EditionDef* find_edition(const Engine& engine, std::string_view name) {
    const auto found =
        std::find_if(engine.editions.begin(), engine.editions.end(),
                     [&](const EditionDef& e) { return iequals_ascii(e.name, name); });
    return found == engine.editions.end() ? nullptr : &*found;
}

// The parent is logged by its stored name, also when the session's current edition gave it:
// replay runs without the session and must not lower-case the built-in's name.
QueryResult create_edition(Engine& engine, std::string_view text, std::string_view upper) {
    const std::string name = word_after(text, 15);
    if (name.empty()) return QueryResult::error("CREATE EDITION: name required");
    std::string parent = engine.current_edition;
    if (const std::size_t at = upper.find("AS CHILD OF"); at != std::string_view::npos) {
        parent = word_after(text, at + 11);
        if (const EditionDef* known = find_edition(engine, parent)) parent = known->name;
    }
    const std::string logged_text = "CREATE EDITION " + name + " AS CHILD OF " + parent;
    if (Status logged = record_statement(engine, logged_text, true); !logged) {
        return log_refusal(logged.error());
    }
    engine.editions.push_back({name, std::move(parent)});
    return QueryResult::command("EDITION " + name + " CREATED");
}

QueryResult set_edition(Engine& engine, std::string_view text, std::string_view upper) {
    const std::size_t at = upper.find("SET EDITION");
    std::string_view written = trim(strip_trailing_semicolons(text.substr(at + 11)));
    while (!written.empty() && written.front() == '=') written.remove_prefix(1);
    while (!written.empty() && written.back() == '=') written.remove_suffix(1);
    const std::string name = to_lower_ascii(strip_enclosing(trim(written), '\''));
    const EditionDef* known = find_edition(engine, name);
    if (known == nullptr) return QueryResult::error("Edition '" + name + "' does not exist");
    engine.current_edition = known->name;
    return QueryResult::command("EDITION SET TO " + name);
}

// Logged only when it removes something, so replay drops what was dropped.
QueryResult drop_edition(Engine& engine, std::string_view text, std::string_view upper) {
    const std::string name = word_after(text, 13);
    const bool present = std::any_of(engine.editions.begin(), engine.editions.end(),
                                     [&](const EditionDef& e) { return e.name == name; });
    if (!present) return QueryResult::error("Edition '" + name + "' does not exist");
    if (Status logged = record_statement(engine, text, true); !logged) {
        return log_refusal(logged.error());
    }
    std::erase_if(engine.editions, [&](const EditionDef& e) { return e.name == name; });
    return QueryResult::command("EDITION " + name + " DROPPED" +
                                (contains(upper, "CASCADE") ? " CASCADE" : ""));
}

}  // namespace

QueryResult edition_statement(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    if (upper.starts_with("CREATE EDITION")) return create_edition(engine, text, upper);
    if (contains(upper, "SET EDITION")) return set_edition(engine, text, upper);
    if (upper.starts_with("DROP EDITION")) return drop_edition(engine, text, upper);
    return QueryResult::error("Unsupported EDITION syntax");
}

// Every edition but the built-in first one, with its parent.
void relog_editions(const Engine& engine, std::vector<std::string>& texts) {
    for (std::size_t i = 1; i < engine.editions.size(); ++i) {
        const EditionDef& edition = engine.editions[i];
        std::string text = "CREATE EDITION " + edition.name;
        if (!edition.parent.empty()) text += " AS CHILD OF " + edition.parent;
        texts.push_back(std::move(text));
    }
}

}  // namespace kivdb
