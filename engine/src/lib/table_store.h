// TableStore: the tables of one database and their rows, addressed by stable positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/value.h"

namespace kivdb {

enum class ConstraintKind : std::uint8_t { None = 0, NotNull = 1, Unique = 2, PrimaryKey = 3 };

struct ColumnDef {
    std::string name;
    // Unset is distinct from a length of 0.
    std::optional<std::uint32_t> length;
    std::int64_t int_default = 0;
    std::uint64_t next_serial = 1;
    // Kept apart from `constraint_kind`, which holds a single kind: a UNIQUE column can also
    // refuse NULL only because this flag records it separately.
    bool nullable = true;
    bool defined = false;
    ConstraintKind constraint_kind = ConstraintKind::None;
    ValueType value_type = ValueType::Text;
};

// A table's place in TableStore::tables is its address, and the same number finds its rows in
// TableStore::rows.
struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::uint64_t live_rows = 0;
    std::uint64_t insert_counter = 1;
    // A flag rather than an erase: removing the element would shift every later table to a new
    // position and break the match with the row lists.
    bool live = true;
};

struct RowSlot {
    std::vector<Value> values;
    // False marks a slot that no longer counts as a row, so code that walks a RowList has to test
    // it before using `values`.
    bool live = true;
};

using RowList = std::vector<RowSlot>;

// Adding or removing an element of `tables` must be matched in `rows` at the same position,
// otherwise tables are paired with the wrong rows.
struct TableStore {
    std::vector<TableDef> tables;
    std::vector<RowList> rows;  // parallel to tables
    std::string name;
    std::uint64_t statement_count = 0;
    std::uint64_t insert_count = 0;
    std::uint64_t update_count = 0;
    std::uint64_t delete_count = 0;
    std::uint64_t select_count = 0;
};

// ASCII case-insensitive name equality (non-ASCII bytes must match exactly).
bool names_match(std::string_view a, std::string_view b);

bool create_table_slot(TableStore& store, std::string_view name,
                       const std::vector<std::string>& column_names,
                       const std::vector<ValueType>& column_types,
                       const std::vector<ConstraintKind>& constraint_kinds);
bool drop_table_slot(TableStore& store, std::string_view name);
bool insert_row(TableStore& store, std::string_view name, const std::vector<Value>& values);
// Position of the first live table of that name; a prefix up to the first '.' is ignored.
std::optional<std::size_t> find_table_index(const TableStore& store, std::string_view name);
std::optional<std::size_t> find_column_index(const TableDef& table, std::string_view column);
// Takes the optional position in the form find_table_index returns it, so a lookup can be passed
// on without unwrapping it first.
bool find_column_in_table(std::optional<std::size_t> table_pos, const TableStore& store,
                          std::string_view column);
void add_column(TableDef& table, std::string_view name, ValueType type, ConstraintKind kind);
void set_table_name(TableDef& table, std::string_view name);
void set_column_name(ColumnDef& column, std::string_view name);
void set_store_name(TableStore& store, std::string_view name);

}  // namespace kivdb
