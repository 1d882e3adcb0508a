// The routine watch of the outermost statement, per thread.
#include "state/routine_watch.h"

#include <optional>
#include <utility>

#include "state/engine.h"

namespace kivdb {

namespace {

// Holds one optional watch per thread; routine_watch hands out a pointer into this slot, so it
// must not be used after end_routine_watch.
thread_local std::optional<RoutineWatch> t_watch;

}  // namespace

void watch_routine(EffectsBaseline start) { t_watch = RoutineWatch{std::move(start), false}; }

RoutineWatch* routine_watch() { return t_watch ? &*t_watch : nullptr; }

void end_routine_watch() { t_watch.reset(); }

Status transaction_words_allowed(const Engine& engine) {
    // Exactly one frame must be running: a nested statement has two or more and is refused.
    if (engine.transaction.in_transaction || engine.statement().nesting.frames.size() != 1) {
        return Error{"invalid transaction termination"};
    }
    return ok_status();
}

}  // namespace kivdb
