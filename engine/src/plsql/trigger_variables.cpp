// NEW, OLD and the TG_ variables of a trigger routine, and NEW written back.
#include "plsql/trigger_variables.h"

#include <string>
#include <string_view>

#include "core/text_util.h"
#include "dml/row_journal.h"
#include "dml/value_input.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Gives a trigger routine its row as variables and carries what it assigned back into that row.
// take_trigger_row() claims the offered row, declare_trigger_variables() declares the variables
// and returns a snapshot of NEW, and after the body has run finish_trigger_row() compares the
// variables with that snapshot. The three must run in this order, with the snapshot kept unchanged
// in between.
PlValue variable_of(const Value& value) {
    return value.is_null ? PlValue::null() : PlValue::text(value_to_text(value));
}

// "new.column" / "old.column" for each column, and the record itself, not NULL where the
// event has the row.
void declare_record(PlEnvironment& variables, std::string_view record, const TableDef& table,
                    const std::vector<Value>* values) {
    // The record's value is just its own name, such as the text "new": a marker that is not NULL,
    // while the column values live in the dotted variables.
    variables.declare(record, values ? PlValue::text(std::string(record)) : PlValue::null());
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        // A row may hold fewer values than the table has columns; the columns beyond its end read
        // as NULL.
        const bool held = values != nullptr && c < values->size();
        variables.declare(std::string(record) + "." + to_lower_ascii(table.columns[c].name),
                          held ? variable_of((*values)[c]) : PlValue::null());
    }
}

// Compares the NULL flag and the rendered text, not the kind, so a number 5 and a text '5' count
// as unchanged.
bool same_variable(const PlValue& a, const PlValue& b) {
    return a.is_null() == b.is_null() && a.render() == b.render();
}

}  // namespace

TriggerRow* take_trigger_row(Engine& engine, const StoredRoutine& routine) {
    if (!routine.is_function || routine.return_type != "TRIGGER") return nullptr;
    const std::vector<RowJournal*>& firing = engine.statement().firing_journals;
    if (firing.empty()) return nullptr;
    TriggerRow* offered = firing.back()->offered_trigger_row();
    if (offered == nullptr || offered->taken) return nullptr;
    // Marks the row so that another trigger routine called while this one runs cannot claim it
    // too.
    offered->taken = true;
    return offered;
}

std::vector<PlValue> declare_trigger_variables(PlRuntime& runtime, const TriggerRow& row) {
    const TableDef& table = runtime.engine().store().tables[row.table];
    PlEnvironment& variables = runtime.variables();
    declare_record(variables, "new", table, row.new_values);
    declare_record(variables, "old", table, row.old_values);
    variables.declare("tg_op", PlValue::text(row.op));
    variables.declare("tg_when", PlValue::text(row.when));
    variables.declare("tg_level", PlValue::text("ROW"));
    variables.declare("tg_name", PlValue::text(row.trigger));
    variables.declare("tg_table_name", PlValue::text(table.name));
    variables.declare("tg_relname", PlValue::text(table.name));
    variables.declare("tg_table_schema", PlValue::text("public"));
    std::vector<PlValue> declared;
    if (row.new_values == nullptr) return declared;
    for (const ColumnDef& column : table.columns) {
        // Read back from the variables, so the snapshot has the very form that
        // finish_trigger_row() compares with later.
        const PlValue* value = variables.find("new." + to_lower_ascii(column.name));
        declared.push_back(value ? *value : PlValue::null());
    }
    return declared;
}

std::optional<PlRaised> finish_trigger_row(PlRuntime& runtime, TriggerRow& row,
                                           const std::vector<PlValue>& declared,
                                           bool returned_null) {
    if (returned_null && row.when == "BEFORE") {
        row.skip = true;
        return std::nullopt;
    }
    if (!row.assignable || row.new_values == nullptr) return std::nullopt;
    const Engine& engine = runtime.engine();
    // The table is looked up again by its position after the body ran, so the position is checked
    // before use.
    if (row.table >= engine.store().tables.size()) return std::nullopt;
    const std::vector<ColumnDef>& columns = engine.store().tables[row.table].columns;
    for (std::size_t c = 0; c < columns.size() && c < declared.size(); ++c) {
        if (c >= row.new_values->size()) break;
        const PlValue* now = runtime.variables().find("new." + to_lower_ascii(columns[c].name));
        // An untouched column keeps its stored Value and is spared a round trip through text.
        if (now == nullptr || same_variable(*now, declared[c])) continue;
        if (now->is_null()) {
            (*row.new_values)[c] = Value::null();
            continue;
        }
        Result<Value> value = value_for_column(columns[c], now->render(),
                                               now->kind() == PlValue::Kind::Text);
        // Columns before the failing one have already been written into the row by now.
        if (!value) return PlRaised{value.error(), "22P02"};
        (*row.new_values)[c] = std::move(*value);
    }
    return std::nullopt;
}

}  // namespace kivdb
