// Small builders shared by the catalog relations: column descriptors of the kinds PostgreSQL
// gives its catalog columns, and cell texts in its spelling (booleans "t" / "f").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/null_cell.h"
#include "core/query_result.h"

namespace kivdb::catalog {

inline ResultColumn text_col(std::string name) { return {std::move(name), 25, ValueType::Text}; }
inline ResultColumn name_col(std::string name) { return {std::move(name), 19, ValueType::Text}; }
inline ResultColumn varchar_col(std::string name) {
    return {std::move(name), 1043, ValueType::Varchar};
}
inline ResultColumn char_col(std::string name) { return {std::move(name), 18, ValueType::Text}; }
inline ResultColumn oid_col(std::string name) { return {std::move(name), 26, ValueType::Integer}; }
inline ResultColumn int4_col(std::string name) { return {std::move(name), 23, ValueType::Integer}; }
inline ResultColumn int8_col(std::string name) { return {std::move(name), 20, ValueType::BigInt}; }
inline ResultColumn int2_col(std::string name, ValueType tag = ValueType::Integer) {
    return {std::move(name), 21, tag};
}
// A regproc column holds a function's OID, which compares with pg_proc.oid; a client reads
// the function's name (name_function_references at the statement's exit).
inline ResultColumn regproc_col(std::string name) {
    return {std::move(name), 24, ValueType::Integer};
}
inline ResultColumn bool_col(std::string name) { return {std::move(name), 16, ValueType::Boolean}; }
// Arrays travel as their text form ("{1,2}"), typed as the array kind PostgreSQL gives.
inline ResultColumn array_col(std::string name, std::int32_t oid) {
    return {std::move(name), oid, ValueType::Text};
}

inline std::string flag(bool value) { return value ? "t" : "f"; }
inline std::string num(std::int64_t value) { return std::to_string(value); }
inline std::string null_cell() { return std::string(kNullCell); }

// An answer with these columns and rows; the tag counts the rows.
inline QueryResult relation(std::vector<ResultColumn> columns, std::vector<ResultRow> rows = {}) {
    return QueryResult::rowset(std::move(columns), std::move(rows));
}

}  // namespace kivdb::catalog
