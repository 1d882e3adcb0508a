// Re-logging the trigger list after a checkpoint, which holds tables and rows only.
#include "schema/trigger_catalog.h"
#include "state/engine.h"

namespace kivdb {

void relog_triggers(const Engine& engine, std::vector<std::string>& texts) {
    const std::vector<TableDef>& tables = engine.store().tables;
    for (const TriggerDef& trigger : engine.triggers) {
        // A trigger of a dead table slot never fires again and is not carried over.
        if (trigger.table >= tables.size() || !tables[trigger.table].live) continue;
        texts.push_back(create_trigger_text(trigger, tables[trigger.table].name));
    }
}

}  // namespace kivdb
