// Logging the sequence positions that no logged statement repeats on replay.
#include "schema/sequence_log.h"

#include <cstdio>

#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// Without a log there is nothing to write, and that counts as success. When the append fails, its
// error goes back to the caller and no ticket is settled.
Status append_position(Engine& engine, const std::string& text) {
    StatementLog* log = engine.statement_log.get();
    if (log == nullptr) return ok_status();
    Result<LogTicket> ticket = log->append(text);
    if (!ticket.ok()) return Error{ticket.error()};
    log->settle(*ticket);
    return ok_status();
}

}  // namespace

Status log_sequence_move(Engine& engine, const SequenceDef& moved) {
    // Both cases answer success without appending, so the caller goes ahead and changes the
    // counter.
    if (engine.transaction.in_transaction ||
        engine.statement().nesting.covered_by_enclosing_record()) {
        return ok_status();
    }
    return append_position(engine, sequence_position_statement(moved));
}

void queue_sequence_positions(Engine& engine, const std::vector<SequenceDef>& at_begin) {
    // These statements go to the end of the queue because each sets an absolute position: replayed
    // last, it overrides whatever the calls in the earlier statements reached.
    for (std::string& text : moved_sequence_statements(engine.sequences, at_begin)) {
        engine.transaction.pending_statements.push_back(std::move(text));
    }
}

void log_sequence_positions(Engine& engine, const std::vector<SequenceDef>& at_begin) {
    for (const std::string& text : moved_sequence_statements(engine.sequences, at_begin)) {
        // A failed append does not end the loop, so the remaining sequences still get their
        // positions logged.
        if (const Status logged = append_position(engine, text); !logged.ok()) {
            const std::string line = "[WAL] relog failed: " + logged.error() + "\n";
            std::fputs(line.c_str(), stderr);
        }
    }
}

}  // namespace kivdb
