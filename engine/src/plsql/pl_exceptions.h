// Exceptions of the procedural language: an exception is its message; names, codes and the
// handler that takes it are derived from that message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plsql/pl_ast.h"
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

// Whether the handler takes the message. OTHERS takes everything; a predefined name takes the
// messages of its phrases; a declared exception takes its own RAISE, or, with EXCEPTION_INIT,
// every message of its code; any other name takes a message that contains it as a word.
bool handler_takes(const PlHandler& handler, std::string_view message,
                   const PlEnvironment& variables);

// The initial SQLERRM of a block.
inline constexpr std::string_view kNormalCompletion = "ORA-0000: normal, successful completion";

}  // namespace kivdb
