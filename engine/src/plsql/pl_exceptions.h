// Exceptions of the procedural language: an exception is its message; names, codes and the
// handler that takes it are derived from that message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"
#include "plsql/pl_ast.h"
#include "plsql/pl_runtime.h"
#include "plsql/pl_value.h"

namespace kivdb {

// The predefined exception a message stands for, by the phrases it contains ("no data found"
// is NO_DATA_FOUND, "division by zero" ZERO_DIVIDE, ...); PROGRAM_ERROR when none.
std::string_view exception_name_for_message(std::string_view message);
// SQLCODE of a message: the number of a leading "ORA-nnnnn:" (negated), else the code of
// its predefined exception (-1403, -1422, -1476, ...).
std::int32_t sqlcode_for_message(std::string_view message);
// The SQLSTATE an unhandled exception leaves with when its origin gave none.
std::string sqlstate_for_message(std::string_view message);

// Whether the handler takes the exception. OTHERS takes everything but query_canceled and
// assert_failure; SQLSTATE 'xxxxx' and PostgreSQL's condition names take the exceptions of their
// code (a class code, all of its class); a predefined name takes the messages of its phrases or
// its code; a declared exception takes its own RAISE, or, with EXCEPTION_INIT, every message of
// its code; any other name takes a message that contains it as a word.
bool handler_takes(const PlHandler& handler, const PlRaised& raised,
                   const PlEnvironment& variables);

// The code a handler's "SQLSTATE 'xxxxx'" names (the name upper-cased as the parser keeps it),
// or nullopt when the name is no such form.
std::optional<std::string> handler_sqlstate(std::string_view upper_name);

// The exception `RAISE name` raises (name upper case): a declared exception or a predefined
// name keeps its name as its message; one of PostgreSQL's condition names raises its code with
// the name in lower case as its message, as PostgreSQL does.
PlRaised exception_raised_by_name(const std::string& upper_name, const PlEnvironment& variables);

// The failure an exception leaves a statement with, its detail and hint lines kept.
QueryResult raised_result(const PlRaised& raised);

// The text GET STACKED DIAGNOSTICS gives for an item (upper case) of the handled exception:
// RETURNED_SQLSTATE, MESSAGE_TEXT, PG_EXCEPTION_DETAIL, PG_EXCEPTION_HINT, and the names
// COLUMN_NAME, CONSTRAINT_NAME, PG_DATATYPE_NAME, TABLE_NAME and SCHEMA_NAME (given by RAISE
// USING, else read from a constraint violation's message); empty when it has none.
std::string stacked_diagnostic(const PlRaised& raised, std::string_view item);

// The initial SQLERRM of a block.
inline constexpr std::string_view kNormalCompletion = "ORA-0000: normal, successful completion";

}  // namespace kivdb
