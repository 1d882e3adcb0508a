// Reading routine definitions: the CREATE FUNCTION / PROCEDURE header, its parameter list and
// its body, and the member signatures of packages. Pure text work, no engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "plsql/routine_catalog.h"

namespace kivdb {

// Where the routine name that begins `text` ends: at the first blank or "(" outside double
// quotes, so "my proc" is one name.
std::size_t routine_name_end(std::string_view text);

// The catalog key of a routine name as written: each dotted part read as PostgreSQL reads it
// (double-quoted: every byte kept; bare: lower-cased), the parts joined by ".".
std::string routine_key(std::string_view written);

// Parameters of a list written between parentheses (the text inside them). Each piece is
// `[mode] name [mode] [type] [DEFAULT expr | := expr]` with the mode IN, OUT, IN OUT or INOUT
// on either side of the name; a piece with only a name has the type TEXT.
std::vector<RoutineParam> parse_routine_params(std::string_view inside);

// A whole CREATE [OR REPLACE] FUNCTION|PROCEDURE statement. Fails with the statement's own
// messages ("Missing procedure/function name", "Unmatched parenthesis in parameter list",
// "FUNCTION must have RETURNS clause", "Expected AS $$ ... $$ body or AS BEGIN...END",
// "Could not find $$ ... $$ body delimiters", "KivPL parse error: ...").
// `or_replace` tells whether OR REPLACE was written.
Result<StoredRoutine> parse_create_routine(std::string_view text, bool is_function,
                                           bool& or_replace);

// A package member or local subprogram: `name [(params)] [RETURN type] IS|AS body`, the text
// after FUNCTION or PROCEDURE. The body keeps the declarations written before its BEGIN.
Result<StoredRoutine> parse_member_routine(std::string_view text, bool is_function);

// The body after IS or AS: `[declarations] BEGIN ... END [name]`, or a dollar-quoted body.
Result<PlBlock> parse_routine_body(std::string_view text);

}  // namespace kivdb
