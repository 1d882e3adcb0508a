// The statements that touch no table data: settings, prepared-statement names, notification
// channels and plans. Drivers and pools send them on connect and check-in, so they must never
// wait for another session's transaction.
#pragma once

#include <optional>
#include <string_view>

#include "state/write_locks.h"

namespace kivdb {

// What a statement touching no table data holds: nothing for SET, RESET, DISCARD, PREPARE,
// DEALLOCATE, LISTEN, UNLISTEN and NOTIFY (they change only settings and names, never a row,
// and run on the live engine so that their change stays); a read for EXPLAIN without ANALYZE,
// which reads the catalogs of the committed state. Nothing for any other statement, and for
// these that do more: SET CONSTRAINTS (runs the deferred checks), a setting the log records
// (it decides which rows later INSERTs keep), PREPARE TRANSACTION, EXPLAIN ANALYZE (runs the
// statement).
std::optional<LockNeeds> session_statement_needs(std::string_view sql);

}  // namespace kivdb
