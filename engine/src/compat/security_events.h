// The check VERIFY CONTRAVENTION makes of a security event.
#pragma once

#include "compat/feature_records.h"

namespace kivdb {

// Whether the record's hash is the SHA-256 hex of "{id}:{event type}:{actor}:{action}", the rule
// that made it; a record changed since fails.
bool contravention_hash_holds(const ContraventionRecord& record);

}  // namespace kivdb
