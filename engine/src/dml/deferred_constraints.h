// Deferrable foreign keys: which checks wait for COMMIT, SET CONSTRAINTS, and running the
// checks that waited. A deferred key's check is skipped while the transaction runs and its name
// noted; at COMMIT (or when SET CONSTRAINTS makes it immediate) the whole child table is checked
// once, which also covers parent rows deleted or rekeyed meanwhile.
#pragma once

#include <optional>
#include <string>

#include "schema/constraint_records.h"

namespace kivdb {

class Engine;

// Inside a transaction, whether the key's check waits for COMMIT; when it does, the key is
// noted as owing a check. Outside one every check runs at once.
bool defer_foreign_key_check(Engine& engine, const ForeignKeyDef& fk);

// Runs the checks owed by keys that are no longer deferred, or by all of them with `all`;
// a key that passes owes nothing more. The first violation, as PostgreSQL words it (23503).
std::optional<std::string> run_deferred_checks(Engine& engine, bool all);

}  // namespace kivdb
