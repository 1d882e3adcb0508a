// CREATE TRIGGER and DROP TRIGGER: they maintain the engine's trigger list; the executors fire
// the triggers (dml/trigger_firing.h).
#include <algorithm>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/text_util.h"

#include "schema/schema_handlers.h"
#include "schema/trigger_catalog.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Handles the two trigger statements by parsing the text, resolving the table name to its position
// and then changing engine.triggers. A trigger is identified by table position and name together.
// All checks come before the change, so a refused statement leaves the list as it was.
QueryResult table_not_found(const std::string& name) {
    return QueryResult::error("Table '" + name + "' not found");
}

// An exact comparison is enough for names because both parsers lower-case them before they get
// here.
bool same_trigger(const TriggerDef& trigger, const std::string& name, std::size_t table) {
    return trigger.table == table && trigger.name == name;
}

// EXECUTE FUNCTION name(...) or EXECUTE PROCEDURE name(...) names a stored routine, which each
// firing calls; a name no routine has is refused at once, as PostgreSQL does, rather than at
// every later write to the table. Any other body is SQL text, kept as written.
Result<std::string> routine_call_body(const Engine& engine, const std::string& body) {
    const std::string_view text = trim(body);
    std::optional<std::size_t> after = match_leading_words(text, {"FUNCTION"});
    if (!after) after = match_leading_words(text, {"PROCEDURE"});
    if (!after) return body;
    const std::string_view call = trim(text.substr(*after));
    const std::size_t open = call.find('(');
    // Without a parenthesis open is npos and the whole text is taken as the name, so the error
    // below can still quote it.
    std::string_view name = trim(call.substr(0, open));
    // Drops a schema prefix. Only the part before the parenthesis is searched, so a dot in the
    // arguments does not count.
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        name.remove_prefix(dot + 1);
    }
    const std::string key = to_lower_ascii(unquote_name(name));
    const auto routine = engine.plsql.routines.find(key);
    if (open == std::string_view::npos || routine == engine.plsql.routines.end()) {
        return Error{"function " + key + "() does not exist"};
    }
    const std::string arguments(call.substr(open));
    // FUNCTION public.Audit(1) becomes SELECT audit(1), or CALL audit(1) for a procedure. The
    // stored body no longer starts with FUNCTION or PROCEDURE, so a statement rebuilt from it
    // passes through this function unchanged.
    return (routine->second->is_function ? "SELECT " : "CALL ") + key + arguments;
}

}  // namespace

QueryResult create_trigger(Engine& engine, std::string_view text) {
    Result<TriggerHead> head = parse_trigger_head(text);
    if (!head) return QueryResult::error(head.error());
    std::optional<std::size_t> table = find_table_index(engine.store(), head->table);
    if (!table) return table_not_found(head->table);
    const bool exists = std::any_of(engine.triggers.begin(), engine.triggers.end(),
                                    [&](const TriggerDef& t) { return same_trigger(t, head->name, *table); });
    if (exists) {
        return QueryResult::error("Trigger '" + head->name + "' already exists on table '" +
                                  head->table + "'");
    }
    Result<std::string> written = parse_trigger_body(head->rest);
    if (!written) return QueryResult::error(written.error());
    Result<std::string> body = routine_call_body(engine, *written);
    // 42883 is PostgreSQL's SQLSTATE for an undefined function.
    if (!body) return QueryResult::error(body.error(), "42883");
    // Appending keeps the list in creation order. The values are positional and must follow the
    // field order of TriggerDef.
    engine.triggers.push_back({head->name, std::move(*body), *table, head->timing, head->event});
    return QueryResult::command("CREATE TRIGGER");
}

QueryResult drop_trigger(Engine& engine, std::string_view text) {
    Result<DropTriggerStatement> drop = parse_drop_trigger(text);
    if (!drop) return QueryResult::error(drop.error());
    std::optional<std::size_t> table = find_table_index(engine.store(), drop->table);
    if (!table) {
        // IF EXISTS excuses a missing table as well as a missing trigger.
        if (drop->if_exists) return QueryResult::command("DROP TRIGGER");
        return table_not_found(drop->table);
    }
    // create_trigger refuses a second trigger of the same name on a table, so this normally
    // removes one record or none; the count tells whether the trigger existed.
    const std::size_t removed = std::erase_if(
        engine.triggers, [&](const TriggerDef& t) { return same_trigger(t, drop->name, *table); });
    if (removed == 0 && !drop->if_exists) {
        return QueryResult::error("Trigger '" + drop->name + "' does not exist on table '" +
                                  drop->table + "'");
    }
    return QueryResult::command("DROP TRIGGER");
}

}  // namespace kivdb
