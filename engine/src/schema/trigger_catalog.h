// The trigger catalog: one record per row trigger, in creation order, and the parsing of the
// CREATE TRIGGER and DROP TRIGGER statements that maintain it.
//
// A trigger holds its table by position in the current TableStore, so it follows the table
// through a rename; DROP TABLE removes the table's triggers. Parsing is pure (no engine): the
// handlers in schema/triggers.cpp resolve the table and change the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

class Engine;

enum class TriggerTiming : std::uint8_t { Before = 0, After = 1 };
enum class TriggerEvent : std::uint8_t { Insert = 0, Update = 1, Delete = 2 };

struct TriggerDef {
    std::string name;  // lower-cased; unique per table, not globally
    std::string body;  // the SQL to run, quotes of a quoted body removed
    std::size_t table = 0;
    TriggerTiming timing = TriggerTiming::Before;
    TriggerEvent event = TriggerEvent::Insert;
};

std::string_view timing_keyword(TriggerTiming timing);  // "BEFORE" / "AFTER"
std::string_view event_keyword(TriggerEvent event);     // "INSERT" / "UPDATE" / "DELETE"

// CREATE TRIGGER name BEFORE|AFTER INSERT|UPDATE|DELETE ON table, up to the table name. The
// rest (FOR EACH ROW, EXECUTE body) is read by parse_trigger_body once the table is known to
// exist, so a statement with several faults reports the first in statement order.
struct TriggerHead {
    std::string name;   // lower-cased
    std::string table;  // as written, double quotes removed
    TriggerTiming timing = TriggerTiming::Before;
    TriggerEvent event = TriggerEvent::Insert;
    std::string rest;   // the text after the table name
};
Result<TriggerHead> parse_trigger_head(std::string_view text);

// "[FOR EACH ROW] EXECUTE body": the body, unquoted when it is one single-quoted literal (''
// inside becoming '), else with trailing semicolons removed. Fails with the statement's
// messages when EXECUTE is missing or the body is empty.
Result<std::string> parse_trigger_body(std::string_view rest);

// DROP TRIGGER [IF EXISTS] name ON table.
struct DropTriggerStatement {
    std::string name;   // lower-cased
    std::string table;  // as written, double quotes removed
    bool if_exists = false;
};
Result<DropTriggerStatement> parse_drop_trigger(std::string_view text);

// Removes the triggers of a dropped table.
void forget_table_triggers(std::vector<TriggerDef>& triggers, std::size_t table);

// The statement that re-creates a trigger on the table now named `table_name`.
std::string create_trigger_text(const TriggerDef& trigger, std::string_view table_name);

// Re-log writer (persistence/relog_registry.h): one CREATE TRIGGER per trigger of a live
// table, in creation order, so replay keeps the firing order.
void relog_triggers(const Engine& engine, std::vector<std::string>& texts);

}  // namespace kivdb
