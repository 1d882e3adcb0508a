// PostgreSQL's constraint-violation texts.
#include "schema/constraint_messages.h"

#include "core/error_fields.h"
#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// PostgreSQL cuts each value of a failing row at 64 bytes, on a character boundary.
constexpr std::size_t kShownValueBytes = 64;

// Used for both keys and whole rows, so the two kinds of detail shorten long values alike. A text
// of exactly 64 bytes is shown whole.
std::string shown_value(const Value& value) {
    if (value.is_null) return "null";
    std::string text = value_to_text(value);
    if (text.size() <= kShownValueBytes) return text;
    // text[cut] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut falls
    // inside a character and moves back to that character's first byte. With a three-byte
    // character at offsets 63 to 65, the cut goes from 64 to 63 and the character is dropped
    // whole.
    std::size_t cut = kShownValueBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::string column_name(const TableDef& table, std::size_t column) {
    // An index beyond the table's columns gives "?", so that building an error message does not
    // itself read out of bounds.
    return column < table.columns.size() ? to_lower_ascii(table.columns[column].name) : "?";
}

// Key (a, b)=(1, 2)
std::string key_text(const std::vector<std::string>& names, const std::vector<Value>& key) {
    std::vector<std::string> values;
    for (const Value& value : key) values.push_back(shown_value(value));
    return "Key (" + joined(names) + ")=(" + joined(values) + ")";
}

std::string key_text(const TableDef& table, const std::vector<std::size_t>& columns,
                     const std::vector<Value>& row) {
    std::vector<std::string> names;
    std::vector<Value> key;
    // `columns` holds positions in the table, and its order is kept: {2, 0} over the row (7, 8, 9)
    // of columns a, b, c gives "Key (c, a)=(9, 7)". A row too short for a position shows null
    // there.
    for (std::size_t c : columns) {
        names.push_back(column_name(table, c));
        key.push_back(c < row.size() ? row[c] : Value::null());
    }
    return key_text(names, key);
}

// Values appear in the order of the row and without column names, so callers pass the complete
// row.
std::string failing_row(const std::vector<Value>& row) {
    std::vector<std::string> values;
    for (const Value& value : row) values.push_back(shown_value(value));
    return "Failing row contains (" + joined(values) + ").";
}

// Meant for message text and not for SQL: a quote inside the name is not doubled.
std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

std::string relation_name(const TableDef& table) {
    // Takes only the name part of a possibly qualified name, so Sales.Orders is reported as
    // "orders".
    return to_lower_ascii(read_qualified_name(table.name).name);
}

// Gives orders_pkey for a primary key, where the column plays no part, and orders_email_key for a
// unique column. It does not look whether the name is already taken.
std::string column_key_name(const TableDef& table, std::size_t column, bool primary) {
    return relation_name(table) + (primary ? "_pkey" : "_" + column_name(table, column) + "_key");
}

std::string not_null_violation(const TableDef& table, std::size_t column,
                               const std::vector<Value>& row) {
    return with_detail("null value in column " + quoted(column_name(table, column)) +
                           " of relation " + quoted(relation_name(table)) +
                           " violates not-null constraint",
                       failing_row(row));
}

// The constraint name is shown as passed, without the lower-casing that table and column names get
// here.
std::string check_violation(const TableDef& table, std::string_view constraint,
                            const std::vector<Value>& row) {
    return with_detail("new row for relation " + quoted(relation_name(table)) +
                           " violates check constraint " + quoted(constraint),
                       failing_row(row));
}

std::string unique_violation(const TableDef& table, std::string_view constraint,
                             const std::vector<std::size_t>& columns,
                             const std::vector<Value>& row) {
    return with_detail("duplicate key value violates unique constraint " + quoted(constraint),
                       key_text(table, columns, row) + " already exists.");
}

// For a caller that already holds the key's item texts and values, so an item need not be a column
// of a table. The two lists must run in parallel; their lengths are not compared.
std::string unique_violation(std::string_view constraint, const std::vector<std::string>& items,
                             const std::vector<Value>& key) {
    return with_detail("duplicate key value violates unique constraint " + quoted(constraint),
                       key_text(items, key) + " already exists.");
}

std::string missing_parent_violation(const TableStore& store, const ForeignKeyDef& fk,
                                     const std::vector<Value>& child_row) {
    // The table numbers in `fk` index store.tables directly and must be valid. `child_row` is a
    // row of the child table, because the key is picked from it by child_columns.
    const TableDef& child = store.tables[fk.child_table];
    const TableDef& parent = store.tables[fk.parent_table];
    return with_detail("insert or update on table " + quoted(relation_name(child)) +
                           " violates foreign key constraint " + quoted(fk.name),
                       key_text(child, fk.child_columns, child_row) +
                           " is not present in table " + quoted(relation_name(parent)) + ".");
}

std::string column_exists_message(const TableDef& table, std::string_view column) {
    return "column " + quoted(column) + " of relation " + quoted(relation_name(table)) +
           " already exists";
}

// MATCH FULL accepts a key that is entirely null or entirely non-null. The detail states that rule
// instead of showing the key, so no row is needed.
std::string mixed_null_key_violation(const TableStore& store, const ForeignKeyDef& fk) {
    return with_detail("insert or update on table " +
                           quoted(relation_name(store.tables[fk.child_table])) +
                           " violates foreign key constraint " + quoted(fk.name),
                       "MATCH FULL does not allow mixing of null and nonnull key values.");
}

// The mirror of missing_parent_violation: the parent is the table being changed, and the key is
// picked from its row by parent_columns. For an update, `parent_row` must therefore hold the
// values the children still refer to, those from before the change.
std::string still_referenced_violation(const TableStore& store, const ForeignKeyDef& fk,
                                       const std::vector<Value>& parent_row) {
    const TableDef& child = store.tables[fk.child_table];
    const TableDef& parent = store.tables[fk.parent_table];
    return with_detail("update or delete on table " + quoted(relation_name(parent)) +
                           " violates foreign key constraint " + quoted(fk.name) + " on table " +
                           quoted(relation_name(child)),
                       key_text(parent, fk.parent_columns, parent_row) +
                           " is still referenced from table " + quoted(relation_name(child)) + ".");
}

// Speaks of rows already in the table and names none of them, unlike check_violation, which shows
// the new row.
std::string check_violated_by_rows(const TableDef& table, std::string_view constraint) {
    return "check constraint " + quoted(constraint) + " of relation " +
           quoted(relation_name(table)) + " is violated by some row";
}

// For building a unique index over existing rows: the detail ends in "is duplicated" because both
// rows are already stored, where unique_violation says the key "already exists".
std::string duplicate_rows(std::string_view index, const TableDef& table,
                           const std::vector<std::size_t>& columns,
                           const std::vector<Value>& row) {
    return with_detail("could not create unique index " + quoted(index),
                       key_text(table, columns, row) + " is duplicated.");
}

std::string duplicate_rows(std::string_view index, const std::vector<std::string>& items,
                           const std::vector<Value>& key) {
    return with_detail("could not create unique index " + quoted(index),
                       key_text(items, key) + " is duplicated.");
}

// Concerns nulls already stored in the column, while not_null_violation reports a single row being
// written.
std::string column_contains_nulls(const TableDef& table, std::size_t column) {
    return "column " + quoted(column_name(table, column)) + " of relation " +
           quoted(relation_name(table)) + " contains null values";
}

}  // namespace kivdb
