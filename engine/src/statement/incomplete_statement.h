// The completeness check every statement passes before a dispatch row sees it: a statement
// cut short (a clause keyword or operator with nothing after it, an open parenthesis, an
// unterminated quote) is a syntax error, refused before anything runs.
#pragma once

#include <optional>

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

// The 42601 refusal of a statement that is plainly incomplete, or nullopt when the statement
// may go on to its recogniser (which checks its own parts).
std::optional<QueryResult> refuse_incomplete_statement(const Statement& statement);

}  // namespace kivdb
