// The type of an expression read from its text, before anything is evaluated: what a result
// column or a parameter is declared as, so that a statement can be described without running
// it and its rows, once run, read as that type.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/value.h"

namespace kivdb {

struct Relation;

// PostgreSQL's type for the expression: columns of `rel` (may be null) their declared type,
// integer arithmetic INTEGER/BIGINT, numeric literals NUMERIC, comparisons and predicates
// BOOLEAN, casts and typed literals their type, known functions their result type. nullopt
// when the text gives no certain answer (the caller then reads the type from the values).
std::optional<ValueType> expression_type(std::string_view expression, const Relation* rel);

// Whether the expression is a quoted literal or NULL, whose type the values it meets decide.
bool is_unknown_literal(std::string_view expression);

// The type OID a client is told for an expression whose value the engine keeps as another
// type: regtype for a whole pg_typeof call, the array type (int4[], text[], …) of an array
// constructor, cast, column or || with one; 0 when expression_type's type says it all.
std::int32_t expression_wire_oid(std::string_view expression, const Relation* rel);

// Whether every non-NULL cell of column `index` reads as `type`. With `boolean_letters`, the
// "true"/"false" cells of a BOOLEAN column are rewritten to "t"/"f" as table queries send them.
// A date's cell in a timestamp column is rewritten as the timestamp of its midnight.
bool cells_fit_type(ValueType type, std::vector<ResultRow>& rows, std::size_t index,
                    bool boolean_letters);

}  // namespace kivdb
