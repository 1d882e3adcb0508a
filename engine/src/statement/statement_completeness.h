// The statement entry's first check: a statement text that is plainly cut short is refused
// before anything runs, so that a truncated UPDATE or DELETE never acts on every row.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

// A syntax error (SQLSTATE 42601) when `sql` holds an unterminated quoted literal, quoted name,
// dollar quote or block comment, an unbalanced parenthesis, or ends with a word or operator
// that needs something after it (WHERE, SET, FROM, "=", ",", ...); nullopt otherwise. The
// check reads the text once and does not allocate unless it refuses.
std::optional<QueryResult> refuse_incomplete_statement(std::string_view sql);

}  // namespace kivdb
