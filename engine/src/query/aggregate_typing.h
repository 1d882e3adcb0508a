// The type an aggregate's result column is announced as, read from the call and its
// argument's type as PostgreSQL resolves them, so that it does not depend on the rows.
#pragma once

#include <optional>

#include "core/value.h"
#include "query/aggregates.h"

namespace kivdb {

struct Relation;

// PostgreSQL's result type of `call` over `rel`: COUNT bigint; SUM of an int2/int4 bigint, of an
// int8 or numeric numeric, of a float or interval its type; AVG, the deviations and variances
// numeric for exact arguments and double precision for floats; MIN, MAX, MODE,
// PERCENTILE_DISC, BIT_AND and BIT_OR their argument's type; the boolean and text aggregates
// theirs. nullopt when the argument's type is not known from the text (and for the engine's
// own KIV_ aggregates and ARRAY_AGG, whose type is announced elsewhere).
std::optional<ValueType> aggregate_result_type(const AggregateCall& call, const Relation& rel);

}  // namespace kivdb
