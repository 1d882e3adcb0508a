// After a failed log write: the engine brought back to what the log on disk holds, so that
// memory never holds a change the log does not.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

class Engine;

// What a session hears when the log failed to write its records: "WAL write failed: {error} —
// the change is not durable".
std::string not_durable_message(std::string_view error);

// Under the engine lock, with the log writer's role held (no write in flight): drops the failed
// write's bytes and every queued record and cuts the current segment back to the bytes known to
// be on disk; then rebuilds the databases and the committed catalogs from the checkpoint and the
// log (as a restart would) and puts them in place of the engine's. Session objects, settings and
// counters stay. A transaction open meanwhile is marked lost (TransactionState::lost), its
// COMMIT to fail with not_durable_message(error). Fails when the cut or the rebuild fails:
// memory then still holds changes the log does not, and only a restart brings them in line.
Status return_to_logged_state(Engine& engine, std::string_view error);

}  // namespace kivdb
