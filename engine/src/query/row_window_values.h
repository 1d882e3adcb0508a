// The numbers a LIMIT or OFFSET written as an expression stands for: '2' (a client that writes
// its values into the text), NULL, 1 + 1, (SELECT 2), a cast, as PostgreSQL reads them.
#pragma once

#include "core/result.h"
#include "query/select_parse.h"
#include "state/engine.h"

namespace kivdb {

// Reads `stmt`'s limit_expression and offset_expression (when written) into its limit and
// offset, and clears them: each is evaluated once, as a bigint. NULL reads as no limit and as
// offset 0; a quoted literal is bigint input; a numeric rounds half away from zero and a float
// half to even. Fails as PostgreSQL does: "LIMIT must not be negative" (2201W), "OFFSET must
// not be negative" (2201X), bigint input errors (22P02, 22003), and a value of another type
// ("argument of LIMIT must be type bigint, not type boolean", 42804).
Status resolve_row_window(Engine& engine, SelectStatement& stmt);

// Refuses a count of `clause` (LIMIT or OFFSET) of a type that is no number, which PostgreSQL
// does not coerce to bigint whatever its value: "argument of LIMIT must be type bigint, not type
// date" (42804).
Status row_count_type(std::string_view clause, ValueType type);

}  // namespace kivdb
