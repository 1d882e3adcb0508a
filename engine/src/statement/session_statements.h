// The statements that touch no table data: settings, prepared-statement names, notification
// channels and plans. Drivers and pools send them on connect and check-in, so they must never
// wait for another session's transaction.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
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

class EngineHandle;

// Among them, those that change nothing any other statement reads under the engine lock, sent
// outside a transaction, run without taking it at all, beside whatever holds it: SET and RESET
// of the session's time zone and time limits and of the client settings accepted as they are,
// DISCARD, PREPARE ... AS, DEALLOCATE, LISTEN and UNLISTEN (their names sit behind a lock of
// their own, state/session_names.h). They run on the handle's session engine, which holds no
// table, through the readers' road, so they answer as on the live engine. Nothing for any other
// statement: the engine-wide settings (search_path, the schema, the engine's limits,
// serveroutput), names no one set up (answered on the road, as accepted or as a speed-mode
// command), NOTIFY (its queue is the engine's), SHOW (it reads the engine's settings) and any
// statement of an open transaction (an aborted one answers them itself) take the road.
std::optional<QueryResult> answer_without_engine_lock(EngineHandle& handle, SessionId session,
                                                      std::string_view sql);

}  // namespace kivdb
