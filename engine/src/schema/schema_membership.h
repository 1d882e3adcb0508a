// Which schema a table was created in: the schema list keeps the names of its tables, filled by
// CREATE TABLE and emptied again by DROP TABLE, so DROP SCHEMA knows what it holds.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// The refusal of a CREATE TABLE whose schema (written, or the current one when `written` is
// empty) does not exist: 3F000 'schema "s" does not exist'. A statement replayed from the log
// is never refused (it was accepted once).
std::optional<QueryResult> missing_schema(const Engine& engine, std::string_view written);

// Appends `table` to the list of its schema (written, or the current one), when that exists.
void file_under_schema(Engine& engine, std::string_view written, std::string_view table);

// Takes `table` out of every schema's list (ASCII case-insensitive).
void forget_schema_table(Engine& engine, std::string_view table);

// A renamed table keeps its schema: its entry takes the new name.
void rename_schema_table(Engine& engine, std::string_view from, std::string_view to);

}  // namespace kivdb
