// A row-effects record run as a statement: what replay does with one, and what a caller does
// that applies another engine's statement effects (a T1000 COMMIT on the master).
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Applies the effects `record` holds (dml/row_effects_record.h) to the current database as
// one statement of the running session, with a statement frame of its own: its preludes run
// first, then the rows (dml/row_effects.h's apply_row_effects). With a statement log attached
// the record is logged as it is, appended now outside a transaction and queued for COMMIT
// inside one (unless an enclosing statement's record covers it). All or nothing: on failure
// everything it changed is undone and the answer is the error; else "ROW EFFECTS" with the
// rows it wrote counted.
QueryResult run_row_effects(Engine& engine, std::string_view record);

}  // namespace kivdb
