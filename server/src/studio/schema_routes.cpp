// The console's schema browser, form builder and routine list.
#include "studio/schema_routes.h"

#include <functional>

#include "schema/foreign_keys.h"
#include "state/engine.h"
#include "studio/console_client.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// The console's own tables, such as the saved reports, stay out of the form builder.
constexpr std::string_view kConsoleTablePrefix = "__kivdb_";

// The form builder's types and their HTML inputs, searched from the top by form_input_type.
struct InputTypeRow {
    kivdb::ValueType type;
    std::string_view input;
};

// A type without a row here falls through to "text" in form_input_type, so a new value type needs
// a row only when plain text is the wrong input for it.
constexpr InputTypeRow kInputTypes[] = {
    {kivdb::ValueType::BigInt, "number"}, {kivdb::ValueType::SmallInt, "number"},
    {kivdb::ValueType::Serial, "number"}, {kivdb::ValueType::Numeric, "number"},
    {kivdb::ValueType::Real, "number"},   {kivdb::ValueType::Boolean, "checkbox"},
    {kivdb::ValueType::Date, "date"},     {kivdb::ValueType::Timestamp, "datetime-local"},
};

// Spelled out because std::to_string on a bool gives 1 or 0, which a JSON reader takes for
// numbers.
std::string bool_text(bool value) { return value ? "true" : "false"; }

std::string type_json(kivdb::ValueType type) { return studio_json_quote(kivdb::type_name(type)); }

// Puts a comma before an item only when something is already written, so `write` must not return
// an empty text: a first item written as nothing would take its comma with it. No items give an
// empty text, and the caller adds the brackets.
template <typename Item, typename Write>
std::string joined(const std::vector<Item>& items, Write write) {
    std::string out;
    for (const Item& item : items) {
        if (!out.empty()) out += ',';
        out += write(item);
    }
    return out;
}

// Each name is quoted on its own, so a comma or a quote inside a name cannot split it; no names
// give [].
std::string names_json(const std::vector<std::string>& names) {
    return "[" + joined(names, [](const std::string& n) { return studio_json_quote(n); }) + "]";
}

// "constraint" carries the numeric value of constraint_kind, so renumbering that enum changes what
// the console receives.
std::string browser_column_json(const kivdb::ColumnDef& column) {
    return R"({"name":)" + studio_json_quote(column.name) + R"(,"type":)" +
           type_json(column.value_type) + R"(,"nullable":)" + bool_text(column.nullable) +
           R"(,"constraint":)" + std::to_string(static_cast<int>(column.constraint_kind)) + "}";
}

std::string form_column_json(const kivdb::ColumnDef& column) {
    return R"({"name":)" + studio_json_quote(column.name) + R"(,"type":)" +
           type_json(column.value_type) + R"(,"nullable":)" + bool_text(column.nullable) + "}";
}

// The input type goes between literal quotes without studio_json_quote, which holds as long as the
// entries of kInputTypes contain nothing that JSON must escape.
std::string form_field_json(const kivdb::ColumnDef& column) {
    return R"({"name":)" + studio_json_quote(column.name) + R"(,"type":)" +
           type_json(column.value_type) + R"(,"input_type":")" +
           std::string(form_input_type(column.value_type)) + R"(","nullable":)" +
           bool_text(column.nullable) + "}";
}

// "next_rowid" is the table's insert_counter as it stands, and "row_count" is live_rows; both are
// read from the table's record, so no rows are counted here.
std::string browser_table_json(const kivdb::TableDef& table) {
    return R"({"name":)" + studio_json_quote(table.name) + R"(,"row_count":)" +
           std::to_string(table.live_rows) + R"(,"col_count":)" +
           std::to_string(table.columns.size()) + R"(,"next_rowid":)" +
           std::to_string(table.insert_counter) + R"(,"columns":[)" +
           joined(table.columns, browser_column_json) + "]}";
}

// Both column lists keep the order the link holds them in, and on_delete is passed on as text.
std::string foreign_key_json(const kivdb::ForeignKeyLink& link) {
    return R"({"name":)" + studio_json_quote(link.name) + R"(,"child_table":)" +
           studio_json_quote(link.child_table) + R"(,"child_columns":)" +
           names_json(link.child_columns) + R"(,"parent_table":)" +
           studio_json_quote(link.parent_table) + R"(,"parent_columns":)" +
           names_json(link.parent_columns) + R"(,"on_delete":)" +
           studio_json_quote(link.on_delete) + "}";
}

std::string live_tables_json(const kivdb::Engine& engine) {
    std::string out;
    for (const kivdb::TableDef& table : engine.store().tables) {
        // A table that is not live still has its slot in the store, so it is stepped over here.
        // The comma test looks at `out`, not at the loop position: with a dead first slot, the
        // first live table still gets no leading comma.
        if (!table.live) continue;
        if (!out.empty()) out += ',';
        out += browser_table_json(table);
    }
    return out;
}

// The names of the table's primary key columns, in the key's order; none without a key.
std::vector<std::string> primary_key_names(const kivdb::Engine& engine, std::size_t position) {
    std::vector<std::string> names;
    const kivdb::TableDef& table = engine.store().tables[position];
    for (const kivdb::IndexDef& index : engine.index_defs) {
        // index.table is a slot number in store().tables, so `position` must count the dead slots
        // too; a position in a filtered list would pick up another table's key.
        if (index.table != position || index.kind != kivdb::IndexKind::PrimaryKey) continue;
        // The index stores column positions: with columns a, b, c and an index over {2, 0}, the
        // names come out as c, a. A position past the end of the columns is left out instead of
        // being read.
        for (const std::size_t column : index.columns) {
            if (column < table.columns.size()) names.push_back(table.columns[column].name);
        }
    }
    return names;
}

// A form names the row it changes by every column of the table's primary key ("key").
std::string form_table_json(const kivdb::Engine& engine, std::size_t position) {
    const kivdb::TableDef& table = engine.store().tables[position];
    return R"({"table":)" + studio_json_quote(table.name) + R"(,"columns":[)" +
           joined(table.columns, form_column_json) + R"(],"key":)" +
           names_json(primary_key_names(engine, position)) + "}";
}

// "params" is the number of parameters, not their list; the source text goes out whole.
std::string routine_json(const kivdb::StoredRoutine& routine) {
    return R"({"name":)" + studio_json_quote(routine.name) + R"(,"is_function":)" +
           bool_text(routine.is_function) + R"(,"params":)" +
           std::to_string(routine.params.size()) + R"(,"source":)" +
           studio_json_quote(routine.source) + "}";
}

// Builds a reply from the engine's committed records.
std::string read_under_lock(const StudioRequest&, StudioContext& context,
                            const std::function<std::string(const kivdb::Engine&)>& build) {
    std::string reply;
    // The whole reply is built inside the callback, while the engine may be read, because the
    // reference is meant for that call only. `build` must therefore return finished text and keep
    // no reference to the engine's records.
    const ConsoleOutcome outcome =
        read_committed_state(context, [&](const kivdb::Engine& engine) { reply = build(engine); });
    // On failure the reply is dropped, even if it was already built, and the outcome decides the
    // answer.
    return outcome.ok() ? reply : console_failure_reply(outcome);
}

}  // namespace

std::string_view form_input_type(kivdb::ValueType type) {
    // The first matching row wins. The view returned points at a string literal, so it stays valid
    // for the caller.
    for (const InputTypeRow& row : kInputTypes) {
        if (row.type == type) return row.input;
    }
    return "text";
}

std::string tables_json(const kivdb::Engine& engine) {
    return R"({"tables":[)" + live_tables_json(engine) +
           R"(],"foreign_keys":[)" +
           joined(kivdb::list_foreign_key_links(engine), foreign_key_json) + "]}";
}

std::string form_tables_json(const kivdb::Engine& engine) {
    std::string out;
    const std::vector<kivdb::TableDef>& tables = engine.store().tables;
    // Walks by position instead of by element because form_table_json needs the slot number to
    // find the table's primary key.
    for (std::size_t position = 0; position < tables.size(); ++position) {
        // The prefix filter belongs to this listing; form_json finds a table by its exact name and
        // liveness alone.
        if (!tables[position].live || tables[position].name.starts_with(kConsoleTablePrefix)) {
            continue;
        }
        if (!out.empty()) out += ',';
        out += form_table_json(engine, position);
    }
    return R"({"forms":[)" + out + "]}";
}

std::optional<std::string> form_json(const kivdb::Engine& engine, std::string_view table) {
    for (const kivdb::TableDef& def : engine.store().tables) {
        // Liveness is tested along with the name, so a dead slot that still bears the name does
        // not hide a live table further on.
        if (!def.live || def.name != table) continue;
        return R"({"ok":true,"form":{"table":)" + studio_json_quote(def.name) + R"(,"fields":[)" +
               joined(def.columns, form_field_json) + "]}}";
    }
    return std::nullopt;
}

std::string procedures_json(const kivdb::Engine& engine) {
    std::string out;
    for (const auto& [name, routine] : engine.plsql.routines) {
        // An entry may hold no routine; it is skipped before routine_json dereferences it.
        if (!routine) continue;
        if (!out.empty()) out += ',';
        out += routine_json(*routine);
    }
    return R"({"procedures":[)" + out + "]}";
}

std::string studio_tables(const StudioRequest& request, StudioContext& context) {
    return read_under_lock(request, context, [&](const kivdb::Engine& engine) {
        // The body is built, and compressed if the client accepts gzip, inside the locked read, so
        // a slower build here holds up whoever waits for the engine.
        return json_reply_maybe_gzip(tables_json(engine), request.accepts_gzip);
    });
}

std::string studio_form_tables(const StudioRequest& request, StudioContext& context) {
    return read_under_lock(request, context, [](const kivdb::Engine& engine) {
        return json_reply(200, form_tables_json(engine));
    });
}

std::string studio_describe_form(const StudioRequest& request, StudioContext& context) {
    // A missing field and an empty one end up alike as an empty name, and both are refused before
    // the engine is read.
    const std::string table = json_body_field(request.body, "table").value_or("");
    if (table.empty()) return json_reply(400, R"({"error":"Missing table name"})");
    return read_under_lock(request, context, [&](const kivdb::Engine& engine) {
        if (std::optional<std::string> form = form_json(engine, table)) {
            return json_reply(200, *form);
        }
        // The whole sentence is quoted at once, so a name holding quotes or backslashes still
        // leaves the error valid JSON.
        return json_reply(
            404, R"({"error":)" + studio_json_quote("Table " + table + " not found") + "}");
    });
}

std::string studio_procedures(const StudioRequest& request, StudioContext& context) {
    return read_under_lock(request, context, [](const kivdb::Engine& engine) {
        return json_reply(200, procedures_json(engine));
    });
}

}  // namespace qorkiv
