// QueryResult: the outcome of every statement, success or failure, with rendered text cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/null_cell.h"
#include "core/value.h"

namespace kivdb {

struct ResultColumn {
    std::string name;
    std::int32_t oid = 25;
    ValueType value_type = ValueType::Text;
    // The declared type's modifier (NUMERIC(10,2), VARCHAR(20)) of a column read as stored; -1.
    std::int32_t type_modifier = -1;
    // An unknown literal or NULL item of a SELECT: a set operation gives it the type of the
    // values it meets, and refuses it when it does not read as that type.
    bool unknown = false;
    // The stored table and column (its pg_class OID and attnum) the column reads as it is;
    // 0 for anything computed, so a client can look the source column up in the catalog.
    std::int32_t table_oid = 0;
    std::int16_t column_number = 0;
};

// Rows are text cells; SQL NULL is the cell kNullCell, tested with is_null_cell.
using ResultRow = std::vector<std::string>;

// A result cell as a stored value of `type`: kNullCell is NULL, a text-like type keeps the cell
// byte for byte (an empty text stays empty, the text NULL stays text), any other type reads it.
Value value_from_cell(std::string_view cell, ValueType type);

struct [[nodiscard]] QueryResult {
    std::string message;  // command tag on success, error text on failure
    // The SQLSTATE of a failure, five characters; empty: the door's general code for a failed
    // statement. Given where the failure is made when the code is known there; otherwise
    // error(message) takes the code of the message's family (core/sqlstate.h).
    std::string sqlstate;
    std::vector<ResultColumn> columns;
    std::vector<ResultRow> rows;
    std::uint64_t affected = 0;
    bool ok = true;
    bool has_rows = false;

    // A failure; its SQLSTATE is the one of its message family (core/sqlstate.h).
    static QueryResult error(std::string message);
    static QueryResult error(std::string message, std::string sqlstate);
    static QueryResult command(std::string tag, std::uint64_t affected = 0);
    static QueryResult single_int(std::string column, std::int64_t value);
    static QueryResult single_text(std::string column, std::string value);
    static QueryResult empty_with_columns(std::vector<ResultColumn> columns);
    // A row set; the tag is "SELECT <row count>".
    static QueryResult rowset(std::vector<ResultColumn> columns, std::vector<ResultRow> rows);
};

}  // namespace kivdb
