// COMMIT and ROLLBACK inside a routine that a CALL runs, as the log keeps them: the CALL's text
// cannot replay a routine that ends transactions inside (it would redo what was rolled back,
// draw its volatile values again, or fail where the routine failed after committing), so once
// one is ended the CALL's record gives way and each transaction the routine commits is logged
// as its row effects (dml/row_effects.h) when it commits; what a ROLLBACK undoes is not logged,
// and the work after the last COMMIT or ROLLBACK is logged when the CALL ends successfully.
// A block whose statements log themselves (DO, an anonymous block) settles or withdraws their
// records as before.
#pragma once

#include "core/result.h"

namespace kivdb {

class Engine;

// COMMIT inside the running block. Fails (changing nothing) with "invalid transaction
// termination" where a block cannot end the transaction, with the log's error text when the
// record cannot be appended, and when what the transaction did cannot be captured as rows.
Status commit_inside_routine(Engine& engine);

// ROLLBACK inside the running block; fails as commit_inside_routine does where it may not run.
Status roll_back_inside_routine(Engine& engine);

// After a COMMIT (`committed`) or ROLLBACK inside the block, once its catalogs are as the next
// transaction finds them: that transaction begins here.
void begin_routine_transaction(Engine& engine, bool committed);

// After the statement whose frame is running ended successfully: logs what its routine did
// since it last ended a transaction inside, when it did; otherwise nothing. Fails as
// commit_inside_routine does; the caller then fails the statement, which undoes that work.
Status log_routine_tail(Engine& engine);

// Whether the outermost statement's record gave way to its routine's transactions.
bool routine_gave_way();

}  // namespace kivdb
