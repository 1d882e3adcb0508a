// TableStore operations: create, drop, fill and find tables by stable position.
#include "core/table_store.h"

#include "core/array_types.h"
#include "core/fraction_digits.h"
#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Position of the first live table named `name` (no prefix handling).
std::optional<std::size_t> find_live_table(const TableStore& store, std::string_view name) {
    // Dropped tables keep their slot, so the scan covers the whole vector and the live test skips
    // them. The index returned serves store.rows as well, because the two vectors run in parallel.
    for (std::size_t i = 0; i < store.tables.size(); ++i) {
        const TableDef& table = store.tables[i];
        if (table.live && names_match(table.name, name)) return i;
    }
    return std::nullopt;
}

// Only a NULL that was actually given asks for a number. A number written by the statement is
// stored as it is and leaves next_serial where it was.
bool is_serial_default(const ColumnDef& column, const Value& given) {
    return column.value_type == ValueType::Serial && given.is_null;
}

// Whether insert_row stores `values` as they are: one per column, no SERIAL left to number.
bool stores_as_given(const TableDef& table, const std::vector<Value>& values) {
    // The sizes are compared first because the loop indexes the columns by a position in `values`.
    if (values.size() != table.columns.size()) return false;
    for (std::size_t p = 0; p < values.size(); ++p) {
        if (is_serial_default(table.columns[p], values[p])) return false;
    }
    return true;
}

// The cells insert_row stores for `values`: NULL for a missing value, extra values dropped, and
// the next serial number for NULL in a SERIAL column.
std::vector<Value> filled_cells(TableDef& table, const std::vector<Value>& values) {
    std::vector<Value> cells;
    cells.reserve(table.columns.size());
    for (std::size_t p = 0; p < table.columns.size(); ++p) {
        ColumnDef& column = table.columns[p];
        // A column beyond the given values becomes NULL before the SERIAL test is reached, so it
        // draws no number: the single value 7 for two columns is stored as 7, NULL.
        if (p >= values.size()) {
            cells.push_back(Value::null());
        } else if (is_serial_default(column, values[p])) {
            // A serial number is handed out under the INTEGER code.
            cells.push_back(Value::integer(static_cast<std::int64_t>(column.next_serial)));
            // next_serial starts at 1, so the first NULL stores 1 and leaves 2 behind. This write
            // is why the table is taken by non-const reference, and why calling this twice for one
            // row would skip numbers.
            ++column.next_serial;
        } else {
            cells.push_back(values[p]);
        }
    }
    return cells;
}

}  // namespace

ColumnDef element_column(const ColumnDef& column) {
    ColumnDef element = column;
    // Only the type changes. The copied length and numeric modifier already describe the elements,
    // so VARCHAR(10)[] turns into VARCHAR(10).
    if (column.value_type == ValueType::Array) element.value_type = column.array_element;
    return element;
}

std::int32_t column_type_oid(const ColumnDef& column) {
    if (column.value_type != ValueType::Array) return type_oid(column.value_type);
    const std::int32_t array = array_oid_of_element(type_oid(column.array_element));
    // A zero OID is taken to mean that the element type has no array type of its own; such a
    // column is announced as a text array.
    return array != 0 ? array : array_oid_of_element(type_oid(ValueType::Text));
}

std::int32_t column_type_modifier(const ColumnDef& declared) {
    // An array's modifier is its elements' (VARCHAR(10)[] announces 14).
    const ColumnDef column = element_column(declared);
    constexpr std::int32_t kHeader = 4;
    if (column.value_type == ValueType::Numeric) {
        // NUMERIC declared without a precision is unbounded, which is announced as -1.
        if (!column.numeric_modifier) return -1;
        // Precision fills the upper 16 bits and scale the lower 16. The mask keeps the sign bits
        // of a negative scale out of the precision. NUMERIC(10, 2) gives 655360 | 2 = 655362, plus
        // 4 = 655366.
        return ((column.numeric_modifier->precision << 16) |
                (column.numeric_modifier->scale & 0xFFFF)) +
               kHeader;
    }
    if (const std::optional<int> digits = declared_fraction_digits(column)) {
        // An interval's modifier also names its fields: all of them, PostgreSQL's full range.
        constexpr std::int32_t kIntervalFullRange = 0x7FFF << 16;
        // Fraction digits are announced without the header of 4. Three digits give 3 for other
        // types, and 0x7FFF0003 for an interval.
        return column.value_type == ValueType::Interval ? kIntervalFullRange | *digits : *digits;
    }
    const bool bounded = column.value_type == ValueType::Varchar || column.value_type == ValueType::Char;
    // A VARCHAR or CHAR without a length has no bound to announce and gives -1, like the remaining
    // types.
    return bounded && column.length ? static_cast<std::int32_t>(*column.length) + kHeader : -1;
}

bool names_match(std::string_view a, std::string_view b) { return iequals_ascii(a, b); }

std::optional<std::string> repeated_name(const std::vector<std::string>& names) {
    // Each name is compared with the ones before it, so for a, B, b the match is found at the
    // third name and B is returned. The work grows with the square of the number of names.
    for (std::size_t i = 1; i < names.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (names_match(names[i], names[j])) return names[j];
        }
    }
    return std::nullopt;
}

std::string repeated_column_message(std::string_view name) {
    return "column \"" + std::string(name) + "\" specified more than once";
}

bool create_table_slot(TableStore& store, std::string_view name,
                       const std::vector<std::string>& column_names,
                       const std::vector<ValueType>& column_types,
                       const std::vector<ConstraintKind>& constraint_kinds) {
    // Both refusals come before the store is touched, so a false result leaves it unchanged.
    if (column_names.size() != column_types.size()) return false;
    TableDef table;
    // The name is set first so that the comparison below uses its sanitized form, the form the
    // existing slots hold too.
    set_table_name(table, name);
    // Every slot blocks its name, dead ones included (their name is empty).
    for (const TableDef& existing : store.tables) {
        // An empty name in a dead slot matches only another empty name, so a dropped table's name
        // can be used again. The new table then gets a fresh slot at the end, not the old one.
        if (names_match(existing.name, table.name)) return false;
    }
    for (std::size_t i = 0; i < column_names.size(); ++i) {
        const ConstraintKind kind =
            i < constraint_kinds.size() ? constraint_kinds[i] : ConstraintKind::None;
        add_column(table, column_names[i], column_types[i], kind);
    }
    store.tables.push_back(std::move(table));
    // The row list must be appended together with the table, since rows[i] belongs to tables[i]
    // throughout.
    store.rows.emplace_back();
    return true;
}

bool drop_table_slot(TableStore& store, std::string_view name) {
    const auto pos = find_live_table(store, name);
    if (!pos) return false;
    TableDef& table = store.tables[*pos];
    // The slot is emptied and not erased: erasing it would shift each later table and break the
    // positions held elsewhere.
    table.live = false;
    table.name.clear();
    table.columns.clear();
    table.live_rows = 0;
    // The row list stays in place, empty, to keep the two vectors the same length.
    store.rows[*pos].clear();
    return true;
}

bool insert_row(TableStore& store, std::string_view name, const std::vector<Value>& values) {
    const auto pos = find_live_table(store, name);
    if (!pos) return false;
    insert_row_at(store, *pos, values);
    return true;
}

void insert_row_at(TableStore& store, std::size_t pos, const std::vector<Value>& values) {
    // The position is used unchecked, so the caller must have it from a lookup in this same store,
    // with the table still live.
    TableDef& table = store.tables[pos];
    if (stores_as_given(table, values)) {
        // The common case (every writer's completed row) is encoded straight from the values.
        store.rows[pos].emplace_back(values, true);
    } else {
        // filled_cells may advance the serial counters, so it runs exactly once for the row.
        store.rows[pos].emplace_back(filled_cells(table, values), true);
    }
    ++table.live_rows;
    ++table.insert_counter;
}

std::optional<std::size_t> find_table_index(const TableStore& store, std::string_view name) {
    // The whole name is tried before it is split, so a table whose own name contains a dot is
    // still found.
    if (const auto exact = find_live_table(store, name)) return exact;
    const std::vector<std::string> parts = split_qualified_name(name);
    // One prefix is tolerated and ignored: app.users looks for users, while a.b.c finds nothing.
    if (parts.size() > 2) return std::nullopt;
    return find_live_table(store, parts.back());
}

std::optional<std::size_t> find_table_named(const TableStore& store, std::string_view name) {
    return find_live_table(store, name);
}

std::optional<std::size_t> find_column_index(const TableDef& table, std::string_view column) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (names_match(table.columns[i].name, column)) return i;
    }
    return std::nullopt;
}

bool find_column_in_table(std::optional<std::size_t> table_pos, const TableStore& store,
                          std::string_view column) {
    // A failed lookup can be passed straight in: an empty or out-of-range position answers false.
    // A dropped table has no columns, so it answers false as well.
    if (!table_pos || *table_pos >= store.tables.size()) return false;
    return find_column_index(store.tables[*table_pos], column).has_value();
}

void add_column(TableDef& table, std::string_view name, ValueType type, ConstraintKind kind) {
    ColumnDef column;
    set_column_name(column, name);
    column.value_type = type;
    column.constraint_kind = kind;
    // Unique alone leaves the column nullable.
    column.nullable = kind != ConstraintKind::NotNull && kind != ConstraintKind::PrimaryKey;
    table.columns.push_back(std::move(column));
}

void set_table_name(TableDef& table, std::string_view name) { table.name = sanitize_utf8(name); }

void set_column_name(ColumnDef& column, std::string_view name) {
    column.name = sanitize_utf8(name);
    column.defined = true;
}

void set_store_name(TableStore& store, std::string_view name) { store.name = sanitize_utf8(name); }

}  // namespace kivdb
