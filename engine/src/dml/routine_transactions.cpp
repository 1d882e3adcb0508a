// The log records of the transactions a routine ends inside a CALL.
#include "dml/routine_transactions.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/statement_log.h"
#include "dml/effects_since.h"
#include "dml/row_effects_record.h"
#include "state/covered_schema.h"
#include "state/engine.h"
#include "state/routine_watch.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// The CALL's own record leaves the log unwritten: from here its routine's transactions stand
// for it. Newest first, as withdrawing from the end of the queue moves nothing else.
void give_way(Engine& engine, RoutineWatch& watch) {
    if (watch.gave_way) return;
    watch.gave_way = true;
    StatementFrame& frame = engine.statement().nesting.frames.front();
    if (StatementLog* log = engine.statement_log.get()) {
        for (auto ticket = frame.tickets.rbegin(); ticket != frame.tickets.rend(); ++ticket) {
            log->withdraw(*ticket);
        }
    }
    frame.tickets.clear();
}

// Appends the row effects of the routine's transaction so far to the outermost frame's records
// (nothing when it changed nothing); they settle with the frame's other records.
Status log_transaction_effects(Engine& engine, const RoutineWatch& watch) {
    const std::size_t depth = engine.statement().nesting.depth();
    std::optional<RowEffects> effects =
        effects_since(engine, watch.start, take_covered_schema_inside(depth));
    if (!effects) {
        return Error{
            "what the routine changed cannot be logged as rows (a table or sequence "
            "created without a statement naming it)"};
    }
    StatementLog* log = engine.statement_log.get();
    if (log == nullptr || changes_nothing(*effects)) return ok_status();
    Result<LogTicket> ticket = log->append_owned(encode_row_effects(*effects));
    if (!ticket) return Error{ticket.error()};
    engine.statement().nesting.frames.front().tickets.push_back(*ticket);
    return ok_status();
}

}  // namespace

Status commit_inside_routine(Engine& engine) {
    if (Status allowed = transaction_words_allowed(engine); !allowed) return allowed;
    if (RoutineWatch* watch = routine_watch()) {
        give_way(engine, *watch);
        if (Status logged = log_transaction_effects(engine, *watch); !logged) return logged;
    }
    return commit_running_statement(engine);
}

Status roll_back_inside_routine(Engine& engine) {
    if (Status allowed = transaction_words_allowed(engine); !allowed) return allowed;
    if (RoutineWatch* watch = routine_watch()) {
        give_way(engine, *watch);
        (void)take_covered_schema_inside(engine.statement().nesting.depth());
    }
    return roll_back_running_statement(engine);
}

void begin_routine_transaction(Engine& engine, bool committed) {
    RoutineWatch* watch = routine_watch();
    if (watch == nullptr) return;
    // After a ROLLBACK the sequence positions stay those the last logged transaction left: a
    // sequence does not move back with a transaction, so the next record carries what it drew.
    EffectsBaseline next = effects_baseline(engine);
    if (!committed) next.sequences = std::move(watch->start.sequences);
    watch->start = std::move(next);
}

Status log_routine_tail(Engine& engine) {
    RoutineWatch* watch = routine_watch();
    if (watch == nullptr || !watch->gave_way) return ok_status();
    return log_transaction_effects(engine, *watch);
}

bool routine_gave_way() {
    const RoutineWatch* watch = routine_watch();
    return watch != nullptr && watch->gave_way;
}

}  // namespace kivdb
