// TableStore: the tables of one database and their rows, addressed by stable positions.
//
// Positions never change while the store lives: a dropped table stays as a dead slot (not
// live, empty name, no columns, no rows) and a deleted row stays until compaction, so other
// engine records may refer to tables, columns and rows by position. Nothing here locks: the
// caller holds the engine lock. Nothing here validates values; statements check types and
// constraints before calling insert_row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/row_list.h"
#include "core/row_slot.h"
#include "core/value.h"

namespace kivdb {

enum class ConstraintKind : std::uint8_t { None = 0, NotNull = 1, Unique = 2, PrimaryKey = 3 };

// A NUMERIC column's declared precision and scale: NUMERIC(10, 2) keeps two decimals and at
// most eight digits before the point.
struct NumericModifier {
    std::int32_t precision = 0;
    std::int32_t scale = 0;
    bool operator==(const NumericModifier&) const = default;
};

struct ColumnDef {
    std::string name;
    std::optional<std::uint32_t> length;
    std::optional<NumericModifier> numeric_modifier;
    std::int64_t int_default = 0;
    std::uint64_t next_serial = 1;
    bool nullable = true;
    bool defined = false;
    ConstraintKind constraint_kind = ConstraintKind::None;
    ValueType value_type = ValueType::Text;
    // When value_type is Array: the type of each element, which the length and numeric
    // modifier above then bound (VARCHAR(10)[] holds texts of at most ten characters).
    ValueType array_element = ValueType::Text;
};

// The column an array column's elements are read as: its element type with its length and
// modifier; the column itself when it holds no arrays.
ColumnDef element_column(const ColumnDef& column);
// The type OID PostgreSQL announces for the column: an array column's array type (integer[]
// is 1007), else its type's own.
std::int32_t column_type_oid(const ColumnDef& column);

// The column's type modifier as PostgreSQL announces it (RowDescription, pg_attribute.atttypmod):
// VARCHAR(n) and CHAR(n) give n + 4, NUMERIC(p, s) ((p << 16) | s) + 4, anything else -1.
std::int32_t column_type_modifier(const ColumnDef& column);

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::uint64_t live_rows = 0;
    std::uint64_t insert_counter = 1;
    bool live = true;
};

struct TableStore {
    std::vector<TableDef> tables;
    std::vector<RowList> rows;  // parallel to tables
    std::string name;
    std::uint64_t statement_count = 0;
    std::uint64_t insert_count = 0;
    std::uint64_t update_count = 0;
    std::uint64_t delete_count = 0;
};

// ASCII case-insensitive name equality (non-ASCII bytes must match exactly).
bool names_match(std::string_view a, std::string_view b);

// The first name that a later one matches (names_match), as the earlier one is written: a new
// table, view or query result may not hold the same column twice.
std::optional<std::string> repeated_name(const std::vector<std::string>& names);
// "column \"x\" specified more than once": the refusal of a repeated column name.
std::string repeated_column_message(std::string_view name);

// Appends a table and an empty row list. False when the column lists differ in length or any
// slot (live or dead) already has that name. Missing constraint kinds are None.
bool create_table_slot(TableStore& store, std::string_view name,
                       const std::vector<std::string>& column_names,
                       const std::vector<ValueType>& column_types,
                       const std::vector<ConstraintKind>& constraint_kinds);
// Empties the first live table of that name in place; false when there is none.
// insert_counter is kept.
bool drop_table_slot(TableStore& store, std::string_view name);
// Appends one live row to the first live table of that name; false when there is none.
// One value per column: missing values are NULL, extra values ignored, and NULL in a SERIAL
// column takes the column's next serial number (as an INTEGER value). No conversion, no check.
bool insert_row(TableStore& store, std::string_view name, const std::vector<Value>& values);
// The same for the live table at `pos`, already found: a bulk writer looks its table up once.
void insert_row_at(TableStore& store, std::size_t pos, const std::vector<Value>& values);
// Position of the first live table of that name: the name as given (a name already read), else
// the last part of the name as written (a schema prefix ignored, double quotes read).
std::optional<std::size_t> find_table_index(const TableStore& store, std::string_view name);
// Position of the first live table with exactly that name, already read (quotes removed, no
// schema part): "d.x" read from a quoted name never finds a table x.
std::optional<std::size_t> find_table_named(const TableStore& store, std::string_view name);
std::optional<std::size_t> find_column_index(const TableDef& table, std::string_view column);
// Whether the table at the given position (a find_table_index result) has that column.
bool find_column_in_table(std::optional<std::size_t> table_pos, const TableStore& store,
                          std::string_view column);
// Appends a column; it is nullable unless the kind is NotNull or PrimaryKey.
void add_column(TableDef& table, std::string_view name, ValueType type, ConstraintKind kind);
// Name setters store invalid UTF-8 sequences as U+FFFD; set_column_name also marks the column
// defined.
void set_table_name(TableDef& table, std::string_view name);
void set_column_name(ColumnDef& column, std::string_view name);
void set_store_name(TableStore& store, std::string_view name);

}  // namespace kivdb
