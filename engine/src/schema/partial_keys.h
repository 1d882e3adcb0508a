// The predicate of a partial index: a key of a partial unique index is unique only among the
// rows the predicate holds for (schema/derived_keys.h keeps such keys).
#pragma once

#include <string_view>

#include "schema/constraint_records.h"

namespace kivdb {

// The WHERE predicate of an index record as written; empty when the index is not partial.
std::string_view index_predicate(const IndexDef& index);

}  // namespace kivdb
