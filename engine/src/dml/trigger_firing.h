// Firing row triggers: the executors call one hook per row and moment; the hook runs the
// bodies of the matching triggers, in creation order, through execute_sql with NEW.column and
// OLD.column replaced by the row's values written as SQL literals.
//
// A BEFORE INSERT or BEFORE UPDATE body may change the row about to be written with the
// statement "SET NEW.column = expression". A body that calls a routine declared RETURNS trigger
// (EXECUTE FUNCTION f()) offers it the row (state/trigger_row.h): the routine reads NEW.column,
// OLD.column and TG_OP, and what it assigns to NEW.column in a BEFORE trigger is written. Statements run by a trigger are logged only
// through the statement that fired it (replay fires the trigger again), and their row changes
// land in the undo log after the firing statement's mark, so a failure anywhere undoes the
// whole statement.
//
// Every hook answers a failure as "Trigger '<name>' failed: <message>"; the caller stops its
// statement with that message. The hooks return at once when no trigger matches. Row values
// are copied before a body runs: bodies may change the table, so callers must look rows up
// again afterwards (and skip a row a BEFORE trigger removed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"
#include "core/value.h"
#include "schema/trigger_catalog.h"

namespace kivdb {

class Engine;
class RowJournal;

// Triggers firing inside triggers deeper than this are refused, so a trigger that fires
// itself ends with an error instead of exhausting the stack.
inline constexpr std::size_t kMaxTriggerDepth = 16;

// One column of a row image: the column's lower-cased name and the value's SQL literal.
struct ImageColumn {
    std::string name;
    std::string literal;
};
using RowImage = std::vector<ImageColumn>;

// The image of `values` under the table's column names (the shorter of the two lengths).
RowImage row_image(const TableDef& table, const std::vector<Value>& values);

// `statement` with every NEW.name and OLD.name reference (written NEW., new. or New.; the
// name as in the image) replaced by the image's literal. References inside string literals,
// quoted names and comments, and references to names the image lacks, stay as written.
std::string substitute_row_references(std::string_view statement, const RowImage& new_image,
                                      const RowImage& old_image);

// The statements of a body: cut at ";" outside literals, quoted names and comments, trimmed,
// empty ones dropped.
std::vector<std::string> split_trigger_statements(std::string_view body);

bool has_triggers(const Engine& engine, std::size_t table, TriggerTiming timing,
                  TriggerEvent event);

// What a row's BEFORE triggers leave of its write: a trigger routine that returns NULL skips
// it (the row is not inserted, updated or deleted, and no later trigger fires for it).
enum class RowWrite : std::uint8_t { Go, Skip };

// `journal` is the firing statement's; its count on the engine bounds the nesting.
Result<RowWrite> fire_before_insert(Engine& engine, RowJournal& journal, std::size_t table,
                                    std::vector<Value>& new_values);
Status fire_after_insert(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row);
Result<RowWrite> fire_before_update(Engine& engine, RowJournal& journal, std::size_t table,
                                    std::size_t row, std::vector<Value>& new_values);
// `old_values`: the row as it was just before the write.
Status fire_after_update(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row,
                         const std::vector<Value>& old_values);
Result<RowWrite> fire_before_delete(Engine& engine, RowJournal& journal, std::size_t table,
                                    std::size_t row);
Status fire_after_delete(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row);

// Whether the row at `row` of `table` is still there and live (a trigger may remove it).
bool row_is_live(const Engine& engine, std::size_t table, std::size_t row);

}  // namespace kivdb
