// The parser of procedural code: a block text ([DECLARE ...] BEGIN ... [EXCEPTION ...] END, or a
// bare statement list) into a PlBlock, once.
//
// Statements are cut by tokens, never by lines: one line or many give the same tree. IF, CASE,
// loops and blocks nest freely; ELSIF/ELSE/WHEN arms and handlers are found at their own
// level, outside literals, quoted names and comments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "plsql/pl_ast.h"

namespace kivdb {

// Statements nested deeper than this inside each other make the parse fail.
inline constexpr int kMaxPlNesting = 100;

// Fails with the parser's message ("DECLARE without BEGIN", "IF without THEN", "WHILE without
// LOOP", "FOR without IN", "FOR without LOOP", "nested block parse error: ...", ...).
// A form the interpreter does not run (RETURN QUERY, RETURN NEXT: no routine returns a set of
// rows) fails with "<form> is not supported: …".
Result<PlBlock> parse_plsql_block(std::string_view text);

// The SQLSTATE of a parse failure's message: 0A000 for a form that is not supported, else
// 42601.
std::string plsql_parse_sqlstate(std::string_view message);

// The body between the dollar quotes that open `text` ($$ ... $$ or $tag$ ... $tag$), unchanged;
// nullopt when the text does not begin with a dollar quote or it is never closed.
std::optional<std::string_view> extract_dollar_body(std::string_view text);

}  // namespace kivdb
