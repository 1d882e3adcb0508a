// The tables of an engine as SQL statement texts that rebuild them: one CREATE TABLE per live
// table and one INSERT per live row, each without a trailing ";", run in order on an empty
// engine (or, for tables of plain types, PostgreSQL) they give the same tables and rows.
//
// Only the current TableStore and its generated columns' expressions are read (a generated column
// is declared with its expression and left out of the INSERTs): indexes, defaults, foreign keys,
// views, sequences, triggers, users, serial counters and other databases are not dumped. Both are
// pure reads; the caller holds the engine lock or owns the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace kivdb {

class Engine;

// "CREATE TABLE IF NOT EXISTS name (col TYPE[ constraint], ...)" per live table, in position
// order; a table without defined columns gives "... ()".
std::vector<std::string> dump_schema_as_ddl(const Engine& engine);

// "INSERT INTO name (cols) VALUES (literals)" per live row, tables in position order, rows in
// slot order.
std::vector<std::string> dump_rows_as_inserts(const Engine& engine);

// A name as it reads back: bare when it is a lower-case identifier that is not a reserved word,
// else double-quoted with inner quotes doubled.
std::string dump_name(std::string_view name);

// A value as a literal, chosen by its own type tag: NULL, integers, TRUE/FALSE, NUMERIC with two
// decimals, floats in shortest positional form ('NaN', 'Infinity', '-Infinity' quoted), every
// other value as a quoted text with '' for a quote.
std::string dump_literal(const Value& value);

}  // namespace kivdb
