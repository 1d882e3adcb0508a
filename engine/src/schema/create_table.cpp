// CREATE TABLE: applying a parsed statement to the table store and the catalogs.
#include <charconv>
#include <optional>

#include "core/error_fields.h"
#include "core/text_util.h"
#include "expr/declared_literals.h"
#include "schema/bound_declarations.h"
#include "schema/check_names.h"
#include "schema/constraint_messages.h"
#include "schema/create_table_statement.h"
#include "schema/foreign_keys.h"
#include "schema/generated_columns.h"
#include "schema/object_links.h"
#include "schema/partitions.h"
#include "schema/schema_handlers.h"
#include "schema/schema_membership.h"
#include "schema/sequence_catalog.h"
#include "schema/serial_sequences.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The integer default: the default text read as a signed decimal integer, 0 when it is not one.
std::int64_t integer_default(std::string_view text) {
    std::int64_t value = 0;
    std::string_view digits = text;
    // from_chars takes a leading minus but no plus, so "+5" is stripped to "5" before the
    // conversion.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed: "42" gives 42, while "1.5", "12abc", an empty text and a
    // number beyond 64 bits all give 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

// Keeps the order the names were written in, which becomes the column order of the key. The first
// unknown name ends the lookup.
Result<std::vector<std::size_t>> resolve(const TableDef& table,
                                         const std::vector<std::string>& names) {
    std::vector<std::size_t> positions;
    for (const std::string& name : names) {
        std::optional<std::size_t> at = find_column_index(table, name);
        if (!at) return Error{"Column '" + name + "' not found"};
        positions.push_back(*at);
    }
    return positions;
}

// Records everything the statement declares around the new table at `table`.
Status record_constraints(Engine& engine, std::size_t table, const CreateTableStatement& s) {
    TableDef& def = engine.store().tables[table];
    // Columns are marked before the keys are read. A table-level PRIMARY KEY clears nullable again
    // further down, and this loop would overwrite that if it ran later.
    for (std::size_t c = 0; c < s.columns.size(); ++c) {
        const ColumnSpec& spec = s.columns[c];
        ColumnDef& col = def.columns[c];
        col.nullable = !spec.not_null;
        col.array_element = spec.array_element;
        col.length = spec.length;
        col.numeric_modifier = spec.numeric_modifier;
        if (spec.owned_sequence_max) {
            // The text returned becomes the column's default. A failure here returns with earlier
            // columns already recorded; create_table clears them.
            Result<std::string> drawn =
                create_owned_sequence(engine, def.name, spec.name, *spec.owned_sequence_max);
            if (!drawn) return Error{drawn.error()};
            engine.column_defaults[{table, c}] = std::move(*drawn);
        } else if (spec.default_text) {
            engine.column_defaults[{table, c}] = bound_default_text(def, col, *spec.default_text);
            // The integer reading comes from the text as written, not from the bound text: DEFAULT
            // 7 stores 7, and DEFAULT now() stores 0 here while its text stays in column_defaults.
            col.int_default = integer_default(*spec.default_text);
        }
        if (spec.identity != IdentityKind::None) {
            mark_identity(engine, table, c, spec.identity == IdentityKind::Always);
        }
        if (spec.generated) {
            // A generation expression shares the map of defaults and is told apart by its mark. No
            // DEFAULT text is lost by this assignment, because the parser refuses a column that
            // has both.
            engine.column_defaults[{table, c}] =
                generated_mark(expr::bind_datetime_literals(*spec.generated, def));
        }
    }
    for (const KeySpec& key : s.keys) {
        Result<std::vector<std::size_t>> columns = resolve(def, key.columns);
        if (!columns) return Error{columns.error()};
        if (key.kind == IndexKind::PrimaryKey) {
            for (std::size_t c : *columns) def.columns[c].nullable = false;
        }
        // The parser names a table-level key written without CONSTRAINT, so an empty name belongs
        // to a DEFERRABLE key written on its column. Such a key has one column, the one front()
        // gives.
        const std::string name =
            key.name.empty()
                ? column_key_name(def, columns->front(), key.kind == IndexKind::PrimaryKey)
                : key.name;
        // The name has to be worked out before this point, because the positions are moved into
        // the entry here.
        engine.index_defs.push_back({name, std::move(*columns), std::nullopt, table,
                                     key.kind, key.nulls_not_distinct, key.deferral.deferrable,
                                     key.deferral.initially_deferred});
    }
    for (const CheckSpec& check : s.checks) {
        std::vector<std::size_t> columns;
        // A CHECK written on a column carries that column's name, taken from the same statement,
        // so the lookup finds it. A table-level CHECK has an empty name here and records no
        // positions.
        if (!check.column.empty()) columns.push_back(*find_column_index(def, check.column));
        std::string name =
            check.name.empty() ? unnamed_check_name(engine, def, check.expression) : check.name;
        engine.index_defs.push_back({std::move(name), std::move(columns),
                                     expr::bind_datetime_literals(check.expression, def), table,
                                     IndexKind::Plain});
    }
    // Foreign keys come after the keys, so the index list already holds the new table's own keys
    // when a reference points back to the same table.
    for (const ReferenceSpec& ref : s.references) {
        if (Status added = add_foreign_key(engine, table, ref); !added) return added;
    }
    return ok_status();
}

// Checked once every column is marked, so that naming a generated column written later is
// refused too.
Status check_generated_columns(const Engine& engine, std::size_t table,
                               const CreateTableStatement& s) {
    for (std::size_t c = 0; c < s.columns.size(); ++c) {
        if (!s.columns[c].generated) continue;
        if (Status checked = check_generation_expression(engine, table, c, *s.columns[c].generated);
            !checked) {
            return checked;
        }
    }
    return ok_status();
}

// Runs only once the table has been accepted. These records are filed under the table's name, and
// the failure path in create_table does not have to undo them.
void record_partitioning_and_shapes(Engine& engine, const CreateTableStatement& s) {
    if (s.partition_by) {
        record_partitioned_table(engine, s.name, s.partition_by->method, s.partition_by->key);
    }
    for (const ColumnSpec& col : s.columns) {
        if (col.shape) {
            engine.vector_tensor_columns.push_back(
                {to_lower_ascii(s.name), to_lower_ascii(col.name), *col.shape});
        }
    }
}

// One kind for each column in column order, to run parallel to the names and types given to
// create_table_slot.
std::vector<ConstraintKind> kinds_of(const std::vector<ColumnSpec>& columns) {
    std::vector<ConstraintKind> kinds;
    for (const ColumnSpec& c : columns) kinds.push_back(c.kind);
    return kinds;
}

// CREATE TABLE c PARTITION OF p: c takes p's column names and types, without constraints.
QueryResult create_partition(Engine& engine, const CreateTableStatement& s) {
    TableStore& store = engine.store();
    // The parent is looked up before the new name, so a missing parent is an error even with IF
    // NOT EXISTS and an existing partition.
    std::optional<std::size_t> parent = find_table_index(store, s.partition_of->parent);
    if (!parent)
        return QueryResult::error("Parent table '" + s.partition_of->parent + "' not found");
    if (find_table_named(store, s.name)) {
        if (s.if_not_exists) return QueryResult::command("CREATE TABLE");
        return QueryResult::error("Table '" + s.name + "' already exists");
    }
    if (std::optional<std::string> invalid = invalid_partition_bound(s.partition_of->bound)) {
        return QueryResult::error(*invalid);
    }
    std::vector<std::string> names;
    std::vector<ValueType> types;
    // Names and types are copied out before the new slot is added, and the parent is indexed
    // afresh afterwards, so no reference into the table list is held across the change.
    for (const ColumnDef& col : store.tables[*parent].columns) {
        names.push_back(col.name);
        types.push_back(col.value_type);
    }
    if (!create_table_slot(store, s.name, names, types, {})) {
        return QueryResult::error("Failed to create partition '" + s.name + "'");
    }
    record_partition(engine, s.name, store.tables[*parent].name, s.partition_of->bound);
    return QueryResult::command("CREATE TABLE");
}

}  // namespace

// Refusals that need only the statement and the current catalogs come first and leave nothing
// behind. Once the slot exists, a failure has to go through the cleanup below.
QueryResult create_table(Engine& engine, std::string_view text) {
    Result<CreateTableStatement> parsed = parse_create_table(text);
    if (!parsed) return QueryResult::error(parsed.error());
    const CreateTableStatement& s = *parsed;
    if (s.partition_of) return create_partition(engine, s);

    // The schema is checked before the name, so IF NOT EXISTS does not hide a missing schema.
    if (std::optional<QueryResult> refused = missing_schema(engine, s.schema)) {
        return std::move(*refused);
    }
    TableStore& store = engine.store();
    if (find_table_named(store, s.name)) {
        if (s.if_not_exists) return QueryResult::command("CREATE TABLE");
        return QueryResult::error("Table '" + s.full_name + "' already exists");
    }
    std::vector<std::string> names;
    std::vector<ValueType> types;
    for (const ColumnSpec& col : s.columns) {
        names.push_back(col.name);
        types.push_back(col.type);
    }
    if (const std::optional<std::string> twice = repeated_name(names)) {
        return QueryResult::error(repeated_column_message(*twice));
    }
    if (!create_table_slot(store, s.name, names, types, kinds_of(s.columns))) {
        return QueryResult::error("Table '" + s.full_name + "' already exists");
    }
    // create_table_slot appends, so the new table is the last one. This position keys the
    // defaults, the index entries and the foreign keys recorded next.
    std::size_t table = store.tables.size() - 1;
    Status recorded = record_constraints(engine, table, s);
    // A generation expression is refused in PostgreSQL's own words.
    Status generated = recorded ? check_generated_columns(engine, table, s) : ok_status();
    // forget_table works by position, so it runs while the slot is still in place; the links and
    // the slot itself are then removed by name. Without this, records of a refused table would
    // stay in the catalogs.
    if (!recorded || !generated) {
        forget_table(engine, table);
        forget_table_links(engine, s.name);
        (void)drop_table_slot(store, s.name);
        if (recorded) return QueryResult::error(generated.error());
        // A failure worded as PostgreSQL words it (with its DETAIL line or its SQLSTATE) goes
        // out as it is.
        std::string coded = recorded.error();
        // take_sqlstate is given the copy, so the reply carries the error text untouched.
        if (!error_fields(recorded.error()).detail.empty() || take_sqlstate(coded)) {
            return QueryResult::error(recorded.error());
        }
        // Other failures, such as a key naming an unknown column, get the statement and table name
        // in front.
        return QueryResult::error("CREATE TABLE '" + s.full_name + "' failed: " + recorded.error());
    }
    // Filed only after success, so a refused table never shows up as a member of its schema.
    file_under_schema(engine, s.schema, s.name);
    record_partitioning_and_shapes(engine, s);
    return QueryResult::command("CREATE TABLE");
}

}  // namespace kivdb
