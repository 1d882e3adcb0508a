// Persistence and recovery: backup, restore and the audit chain.
//
// Every statement handler of this subsystem, grouped by the file that holds it. Each takes
// the engine (the caller holds the engine lock) and the normalised statement text T, or its
// upper-cased copy U where the parameter is named `upper`, and answers the statement
// completely; failures travel in the QueryResult. The dispatch table names them.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// persistence/backup.cpp: BACKUP and RESTORE DATABASE
QueryResult backup_database(Engine& engine, std::string_view text);
QueryResult restore_database(Engine& engine, std::string_view text);

// persistence/audit_chain.cpp: the audit chain
QueryResult verify_audit_chain(Engine& engine);

}  // namespace kivdb
