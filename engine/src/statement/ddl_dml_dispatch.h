// The DDL and DML dispatch: the last statement group, reached after the write-ahead stage.
#pragma once

#include <string_view>

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

class Engine;

// Walks the table of schema and row statements in first-match order and answers with the
// handler's result; a statement no row takes is refused with "Unsupported: {}".
QueryResult dispatch_ddl_dml(Engine& engine, const Statement& statement);

// The group of the first row that takes a normalised statement text, or "" when none does.
std::string_view ddl_dml_group(const Engine& engine, std::string_view text);

// Whether an upper-cased CREATE TABLE statement is CREATE TABLE [IF NOT EXISTS] name AS
// SELECT ... (or AS (SELECT ...)).
bool is_create_table_as_select(std::string_view upper);

}  // namespace kivdb
