// The statement entry shared by the doors: one statement under the engine lock.
#pragma once

#include <string_view>

#include "lib/engine_handle.h"
#include "lib/query_result.h"

namespace qorkiv {

// Runs one statement with execute_sql under lock_database and returns its result; a lock that
// cannot be taken within the handle's timeout gives the busy message and runs nothing. The lock
// is released before returning. Exceptions from the engine reach the caller.
kivdb::QueryResult handle_speed_command(kivdb::EngineHandle& handle, std::string_view sql);

}  // namespace qorkiv
