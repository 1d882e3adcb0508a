// The statement entry's log calls, mapped onto the write-ahead log.
#include "persistence/wal_statement_log.h"

#include "persistence/engine_persistence.h"

namespace kivdb {

// Forwards the statement entry's log calls to the engine's write-ahead log, turning the LSN an
// append yields into the ticket that a later settle or withdraw names. A failed append passes its
// error on and gives no ticket.
Result<LogTicket> WalStatementLog::append(std::string_view text) {
    auto lsn = wal_append_unsettled(persistence_.wal, text);
    if (!lsn) return Error{lsn.error()};
    return LogTicket{*lsn};
}

Result<LogTicket> WalStatementLog::append_owned(std::string&& text) {
    auto lsn = wal_append_unsettled_owned(persistence_.wal, std::move(text));
    if (!lsn) return Error{lsn.error()};
    return LogTicket{*lsn};
}

void WalStatementLog::settle(LogTicket ticket) { wal_settle(persistence_.wal, ticket); }

void WalStatementLog::withdraw(LogTicket ticket) { wal_withdraw(persistence_.wal, ticket); }

bool WalStatementLog::checkpoint_due() const { return wal_checkpoint_due(persistence_.wal); }

// Works from the engine passed in, where the calls above work on persistence_.wal.
Status WalStatementLog::checkpoint(Engine& engine) { return automatic_checkpoint(engine); }

}  // namespace kivdb
