// A small table and row shared by the expression tests.
#pragma once

#include <string>
#include <vector>

#include "core/null_cell.h"
#include "core/table_store.h"
#include "core/value.h"

namespace kivdb::test {

// An evaluated value as the tables of cases write it: SQL NULL as NULL, the text NULL as 'NULL'.
inline std::string shown(std::string value) {
    if (is_null_cell(value)) return "NULL";
    return value == "NULL" ? "'NULL'" : value;
}

// t(id INTEGER, name TEXT, price NUMERIC, flag BOOLEAN, amount DOUBLE PRECISION, note TEXT)
inline TableDef sample_table() {
    TableDef table;
    table.name = "t";
    add_column(table, "id", ValueType::Integer, ConstraintKind::NotNull);
    table.columns.back().nullable = false;
    add_column(table, "name", ValueType::Text, ConstraintKind::None);
    add_column(table, "price", ValueType::Numeric, ConstraintKind::None);
    add_column(table, "flag", ValueType::Boolean, ConstraintKind::None);
    add_column(table, "amount", ValueType::DoublePrecision, ConstraintKind::None);
    add_column(table, "note", ValueType::Text, ConstraintKind::None);
    return table;
}

// id 7, name 'Bob', price 12.50, flag true, amount 2.5, note NULL
inline std::vector<Value> sample_row() {
    return {Value::integer(7),       Value::text_value("Bob"), Value::numeric_scaled(1250, 2),
            Value::boolean(true),    Value::float_value(2.5),  Value::null()};
}

}  // namespace kivdb::test
