// CREATE TRIGGER and DROP TRIGGER: they maintain the engine's trigger list; the executors fire
// the triggers (dml/trigger_firing.h).
#include <algorithm>

#include "schema/schema_handlers.h"
#include "schema/trigger_catalog.h"
#include "state/engine.h"

namespace kivdb {

namespace {

QueryResult table_not_found(const std::string& name) {
    return QueryResult::error("Table '" + name + "' not found");
}

bool same_trigger(const TriggerDef& trigger, const std::string& name, std::size_t table) {
    return trigger.table == table && trigger.name == name;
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
    Result<std::string> body = parse_trigger_body(head->rest);
    if (!body) return QueryResult::error(body.error());
    engine.triggers.push_back({head->name, std::move(*body), *table, head->timing, head->event});
    return QueryResult::command("CREATE TRIGGER");
}

QueryResult drop_trigger(Engine& engine, std::string_view text) {
    Result<DropTriggerStatement> drop = parse_drop_trigger(text);
    if (!drop) return QueryResult::error(drop.error());
    std::optional<std::size_t> table = find_table_index(engine.store(), drop->table);
    if (!table) {
        if (drop->if_exists) return QueryResult::command("DROP TRIGGER");
        return table_not_found(drop->table);
    }
    const std::size_t removed = std::erase_if(
        engine.triggers, [&](const TriggerDef& t) { return same_trigger(t, drop->name, *table); });
    if (removed == 0 && !drop->if_exists) {
        return QueryResult::error("Trigger '" + drop->name + "' does not exist on table '" +
                                  drop->table + "'");
    }
    return QueryResult::command("DROP TRIGGER");
}

}  // namespace kivdb
