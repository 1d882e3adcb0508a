// Rendering tables and rows as CREATE TABLE and INSERT texts.
#include "backup/sql_dump.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/numeric_nan.h"
#include "core/reserved_words.h"
#include "core/text_util.h"
#include "schema/generated_columns.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// Renders an engine's live, named tables as SQL text, with one function for the CREATE TABLE
// statements and one for the INSERTs. Both walk the tables in position order, use the same test
// for which tables to include and pass every identifier through the same quoting, so the names in
// the two lists agree. Column types and constraints come from the column definitions, whereas each
// literal is chosen by the value's own type tag. Generated columns are declared with their
// expression but left out of the INSERTs, so the CREATE statements have to run first. This first
// helper decides whether a name can go without quotes: it must be non-empty, not start with a
// digit, use only lower-case ASCII letters, digits and underscores, and not be reserved.
bool reads_back_bare(std::string_view name) {
    if (name.empty() || is_ascii_digit(name.front())) return false;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '_';
    });
    return plain && !is_reserved_name(name);
}

// Integers and NUMERIC are written bare; dates, times, intervals and texts between quotes.
bool reads_as_number(ValueType type) { return is_numeric_type(type) && !is_float_type(type); }

// Doubling is the only escape applied, so O'Neil becomes 'O''Neil' and a backslash passes through
// unchanged.
std::string quote_text(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// NaN and the infinities have no bare numeric form in SQL, so they are written as quoted words
// that convert to the column's float type.
std::string float_literal(double value) {
    if (std::isnan(value)) return "'NaN'";
    if (std::isinf(value)) return value > 0 ? "'Infinity'" : "'-Infinity'";
    return float_to_text(value);
}

std::string column_type(const ColumnDef& column) {
    switch (column.value_type) {
        case ValueType::Varchar:
            // A column without a declared length is written with the explicit length 255.
            return "VARCHAR(" + std::to_string(column.length.value_or(255)) + ")";
        case ValueType::Char:
            // Without a declared length the column holds blank-padded texts of any length.
            return column.length ? "CHAR(" + std::to_string(*column.length) + ")" : "BPCHAR";
        case ValueType::Numeric:
            // The declared precision and scale round and bound what a reloaded table takes.
            if (const auto& m = column.numeric_modifier) {
                return "NUMERIC(" + std::to_string(m->precision) + "," + std::to_string(m->scale) +
                       ")";
            }
            return "NUMERIC";
        case ValueType::Array:
            // The element type is rendered by the same function and the brackets follow, so an
            // element column of type NUMERIC without a modifier gives NUMERIC[].
            return column_type(element_column(column)) + "[]";
        default:
            return std::string(type_name(column.value_type));
    }
}

// Each non-empty result begins with a space because the caller appends it straight after the type.
// The returned views refer to string literals, so they stay valid after the call.
std::string_view constraint_suffix(const ColumnDef& column) {
    switch (column.constraint_kind) {
        case ConstraintKind::NotNull:
            return " NOT NULL";
        case ConstraintKind::Unique:
            return " UNIQUE";
        case ConstraintKind::PrimaryKey:
            return " PRIMARY KEY";
        default:
            return column.nullable ? "" : " NOT NULL";
    }
}

// Shared by both dump functions, so that no INSERT names a table for which no CREATE TABLE was
// written.
bool dumped(const TableDef& table) { return table.live && !table.name.empty(); }

// An empty result so far marks the first part, so the separator is right only while parts are
// non-empty. The callers pass quoted names, column declarations and literals.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

}  // namespace

std::string dump_name(std::string_view name) {
    if (reads_back_bare(name)) return std::string(name);
    std::string out = "\"";
    // An inner quote is doubled: a"b becomes "a""b". An empty name comes out as a pair of quotes.
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string dump_literal(const Value& value) {
    // Tested before the type, since a NULL value still carries a type tag and would otherwise be
    // written as that type's stored content.
    if (value.is_null) return "NULL";
    switch (value.value_type) {
        case ValueType::Boolean:
            return value.int_val != 0 ? "TRUE" : "FALSE";
        case ValueType::Real:
        case ValueType::DoublePrecision:
            return float_literal(value.float_val);
        default:
            break;
    }
    // Everything left goes through its text form, and only the quoting differs: integers and
    // ordinary NUMERIC values stay bare.
    const std::string text = value_to_text(value);
    // NUMERIC's NaN is a word, which a reload would read as a name.
    return reads_as_number(value.value_type) && !is_numeric_nan(value) ? text : quote_text(text);
}

std::vector<std::string> dump_schema_as_ddl(const Engine& engine) {
    std::vector<std::string> statements;
    const std::vector<TableDef>& tables = engine.store().tables;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const TableDef& table = tables[t];
        if (!dumped(table)) continue;
        std::vector<std::string> columns;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const ColumnDef& column = table.columns[c];
            if (!column.defined) continue;
            // A generated column comes back computing its values, not holding them.
            const std::optional<std::string> generated = generation_expression(engine, t, c);
            columns.push_back(dump_name(column.name) + " " + column_type(column) +
                              std::string(constraint_suffix(column)) +
                              (generated ? " " + generated_mark(*generated) : ""));
        }
        statements.push_back("CREATE TABLE IF NOT EXISTS " + dump_name(table.name) + " (" +
                             joined(columns) + ")");
    }
    return statements;
}

std::vector<std::string> dump_rows_as_inserts(const Engine& engine) {
    std::vector<std::string> statements;
    const TableStore& store = engine.store();
    // Bounded by both lists, so a table position without a row list gives no INSERTs.
    for (std::size_t t = 0; t < store.tables.size() && t < store.rows.size(); ++t) {
        const TableDef& table = store.tables[t];
        if (!dumped(table)) continue;
        // Filled in step: the column at positions[i] supplies the literal for names[i]. Skipped
        // columns leave gaps, so with column 1 generated out of three, positions holds 0 and 2.
        std::vector<std::string> names;
        std::vector<std::size_t> positions;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            // A generated column takes no written value: the reload computes it.
            if (!table.columns[c].defined || is_generated_column(engine, t, c)) continue;
            names.push_back(dump_name(table.columns[c].name));
            positions.push_back(c);
        }
        if (names.empty()) continue;
        const std::string head =
            "INSERT INTO " + dump_name(table.name) + " (" + joined(names) + ") VALUES (";
        for (const RowSlot& row : store.rows[t]) {
            if (!row.live) continue;
            std::vector<std::string> literals;
            for (std::size_t c : positions) {
                // A row can be narrower than its table; the columns past its width are written as
                // NULL.
                literals.push_back(c < row.width() ? dump_literal(row.value(c)) : "NULL");
            }
            statements.push_back(head + joined(literals) + ")");
        }
    }
    return statements;
}

}  // namespace kivdb
