// One side-door connection as a session of the engine.
#include "door/door_session.h"

#include "main/statement_entry.h"

namespace qorkiv {

DoorSession::DoorSession(const SessionContext& context, const std::string& peer,
                         std::string_view door)
    : context_(context) {
    state_.connection_id = context.registry->register_connection(peer);
    // Every door logs in as the one principal.
    context.registry->set_client(state_.connection_id, "admin", door);
    state_.peer = peer;
}

DoorSession::~DoorSession() {
    try {
        rollback_session_transaction(*context_.engine, state_.connection_id);
    } catch (...) {
        // The rollback of a closing connection has no one to report to; the next statement
        // of the engine's owner check finds the transaction still open and fails visibly.
    }
    context_.registry->remove(state_.connection_id);
}

kivdb::QueryResult DoorSession::run(std::string_view statement) {
    return run_statement(ScriptStatement{statement}, StatementSource::SimpleQuery, state_,
                         context_);
}

PendingStatement DoorSession::run_pending(std::string_view statement) {
    return run_statement_pending(ScriptStatement{statement}, StatementSource::SimpleQuery, state_,
                                 context_);
}

kivdb::Status DoorSession::acknowledge(std::uint64_t log_lsn) {
    return wait_for_log(*context_.engine, log_lsn);
}

bool gate_report(KernelAuthGate& gate, const std::string& source, bool accepted) {
    if (accepted) {
        auth_gate_record_success(gate, source);
    } else {
        auth_gate_record_failure(gate, source);
    }
    return accepted;
}

}  // namespace qorkiv
