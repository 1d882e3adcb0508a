// Deferrable constraints: which checks wait, SET CONSTRAINTS, and running the checks that
// waited. A deferred foreign key's check is skipped while the transaction runs and its name
// noted; at COMMIT (or when SET CONSTRAINTS makes it immediate) the whole child table is checked
// once, which also covers parent rows deleted or rekeyed meanwhile. A DEFERRABLE unique key
// lets written rows share a key: each key a written row shared is checked again at the end of
// its statement, or, while the key is deferred, at COMMIT (or SET CONSTRAINTS ... IMMEDIATE).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "schema/constraint_records.h"
#include "state/transaction_state.h"

namespace kivdb {

class Engine;

// Inside a transaction, whether the key's check waits for COMMIT; when it does, the key is
// noted as owing a check. Outside one every check runs at once.
bool defer_foreign_key_check(Engine& engine, const ForeignKeyDef& fk);

// The keys a statement's rows shared when they were written, once its rows are all written:
// a key two live rows still share is refused (23505, in PostgreSQL's words), unless its
// constraint is deferred in the open transaction, which then owes the check until COMMIT.
Status settle_key_checks(Engine& engine, std::vector<OwedKeyCheck> owed);

// A check that failed when it ran: PostgreSQL's words and SQLSTATE.
struct DeferredViolation {
    std::string message;
    const char* sqlstate;
};

// Runs the checks owed by keys that are no longer deferred, or by all of them with `all`;
// a key that passes owes nothing more. The first violation.
std::optional<DeferredViolation> run_deferred_checks(Engine& engine, bool all);

}  // namespace kivdb
