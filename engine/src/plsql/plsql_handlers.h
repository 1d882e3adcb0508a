// plsql/ owns: the procedural language: blocks, routines, packages, types, cursors and dynamic
//          SQL.
//        uses: core/, state/, expr/ and the other subsystems, never statement/.
//        used by: the statement road.
//
// Procedural language: blocks, routines, packages, types, cursors and dynamic SQL.
//
// Every statement handler of this subsystem, grouped by the file that holds it. Each takes
// the engine (the caller holds the engine lock) and the normalised statement text T, or its
// upper-cased copy U where the parameter is named `upper`, and answers the statement
// completely; failures travel in the QueryResult. The dispatch table names them.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// plsql/blocks.cpp: anonymous blocks
QueryResult exec_anonymous_block(Engine& engine, std::string_view text);
// DO followed by a dollar-quoted body: runs the body as a block, or answers
// "DO block: could not find $$ delimiters".
QueryResult exec_do_block(Engine& engine, std::string_view text);

// plsql/routines.cpp: functions and procedures
QueryResult create_routine(Engine& engine, std::string_view text, bool is_function);
QueryResult drop_routine(Engine& engine, std::string_view text, bool is_function);
QueryResult parse_call(Engine& engine, std::string_view text);

// plsql/packages.cpp: packages
QueryResult create_package(Engine& engine, std::string_view text);
QueryResult create_package_body(Engine& engine, std::string_view text);
QueryResult drop_package(Engine& engine, std::string_view text);
QueryResult call_package_member(Engine& engine, std::string_view text);
// Whether the package catalog holds a package of this lower-case name.
bool is_package_name(const Engine& engine, std::string_view lower_name);

// plsql/types.cpp: object types and compound triggers
QueryResult create_type(Engine& engine, std::string_view text);
QueryResult drop_type(Engine& engine, std::string_view text);
QueryResult create_compound_trigger(Engine& engine, std::string_view text);

// plsql/cursors.cpp: cursors and dynamic SQL
QueryResult open_cursor_for(Engine& engine, std::string_view text);
QueryResult fetch_cursor_into(Engine& engine, std::string_view text);
// CLOSE of a cursor in the catalog: "CURSOR {} CLOSED", or "Cursor '{}' is not open".
QueryResult close_cursor(Engine& engine, std::string_view text);
// Whether the cursor catalog holds a cursor of this lower-case name.
bool is_cursor_name(const Engine& engine, std::string_view lower_name);
// plsql/dynamic_sql.cpp: EXECUTE IMMEDIATE
QueryResult exec_execute_immediate(Engine& engine, std::string_view text);
QueryResult exec_dbms_sql(Engine& engine, std::string_view text);

}  // namespace kivdb
