// Where the transaction a procedure runs in began, while the CALL that runs it is the outermost
// statement and its own record stands in the log: a COMMIT or ROLLBACK inside the routine then
// replaces that record by what each transaction did (dml/routine_transactions.h).
//
// Kept per thread, as a statement and everything nested in it run on one thread, and only for
// the outermost statement, the one place COMMIT and ROLLBACK may run inside a routine; the end
// of the outermost statement clears it.
#pragma once

#include "core/result.h"
#include "state/effects_baseline.h"

namespace kivdb {

class Engine;

struct RoutineWatch {
    EffectsBaseline start;  // where the routine's current transaction began
    // The routine ended a transaction inside: the CALL's own record was withdrawn, and each
    // transaction is logged as its row effects from here.
    bool gave_way = false;
};

// The outermost statement, a CALL outside a transaction whose own record was just logged,
// begins at `start`.
void watch_routine(EffectsBaseline start);

// The watch of the running outermost statement, or nullptr.
RoutineWatch* routine_watch();

// The outermost statement ended.
void end_routine_watch();

// Whether COMMIT and ROLLBACK may run inside the running block now (the refusal otherwise):
// only in a block that is the outermost statement, outside a transaction.
Status transaction_words_allowed(const Engine& engine);

}  // namespace kivdb
