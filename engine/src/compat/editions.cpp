// Editions: CREATE and DROP EDITION are logged and the list is re-logged over checkpoints; the
// session's current edition is kept in memory only and starts at ORA$BASE again after a restart.
#include <algorithm>
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/feature_log.h"
#include "compat/leading_name.h"
#include "core/quoting.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// The edition that `name` names, as it is stored: exactly that name, or the built-in first
// edition (ORA$BASE, kept in capitals) in any letter case, as a bare word folds it.
const EditionDef* find_edition(const Engine& engine, std::string_view name) {
    const auto found = std::find_if(engine.editions.begin(), engine.editions.end(),
                                    [&](const EditionDef& e) { return e.name == name; });
    if (found != engine.editions.end()) return &*found;
    if (!engine.editions.empty() && iequals_ascii(engine.editions.front().name, name)) {
        return &engine.editions.front();
    }
    return nullptr;
}

QueryResult no_edition(std::string_view name) {
    return QueryResult::error("Edition '" + std::string(name) + "' does not exist");
}

// The parent is logged by its stored name, also when the session's current edition gave it:
// replay runs without the session and must not lower-case the built-in's name. Both names are
// logged quoted, so replay reads back exactly the names stored.
QueryResult create_edition(Engine& engine, std::string_view text, std::string_view upper) {
    const std::string name = name_after(text, 15).name;
    if (name.empty()) return QueryResult::error("CREATE EDITION: name required");
    std::string parent = engine.current_edition;
    if (const std::size_t at = upper.find("AS CHILD OF"); at != std::string_view::npos) {
        parent = name_after(text, at + 11).name;
        if (const EditionDef* known = find_edition(engine, parent)) parent = known->name;
    }
    const std::string logged_text =
        "CREATE EDITION " + quoted_name(name) + " AS CHILD OF " + quoted_name(parent);
    if (Status logged = record_statement(engine, logged_text, true); !logged) {
        return log_refusal(logged.error());
    }
    engine.editions.push_back({name, std::move(parent)});
    return QueryResult::command("EDITION " + name + " CREATED");
}

// The edition after SET EDITION [=]: a quoted name whole, a bare one lower-cased, a
// single-quoted one as written or else lower-cased.
QueryResult set_edition(Engine& engine, std::string_view text, std::string_view upper) {
    std::size_t at = upper.find("SET EDITION") + 11;
    while (at < text.size() && (whitespace_length_at(text, at) != 0 || text[at] == '=')) {
        at += std::max<std::size_t>(1, whitespace_length_at(text, at));
    }
    const std::string_view rest = trim(strip_trailing_semicolons(text.substr(at)));
    const bool literal = rest.starts_with('\'');
    const std::string name =
        literal ? std::string(strip_enclosing(rest, '\'')) : name_after(text, at).name;
    const EditionDef* known = find_edition(engine, name);
    if (known == nullptr && literal) known = find_edition(engine, to_lower_ascii(name));
    if (known == nullptr) return no_edition(name);
    engine.current_edition = known->name;
    return QueryResult::command("EDITION SET TO " + known->name);
}

// Logged only when it removes something, so replay drops what was dropped. The built-in first
// edition is never removed.
QueryResult drop_edition(Engine& engine, std::string_view text, std::string_view upper) {
    const std::string name = name_after(text, 13).name;
    const EditionDef* known = find_edition(engine, name);
    if (known == nullptr || known == &engine.editions.front()) return no_edition(name);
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
        std::string text = "CREATE EDITION " + quoted_name(edition.name);
        if (!edition.parent.empty()) text += " AS CHILD OF " + quoted_name(edition.parent);
        texts.push_back(std::move(text));
    }
}

}  // namespace kivdb
