// The merge of a T1000 transaction's journal into the master at COMMIT.
#pragma once

#include <vector>

#include "main/statement_entry.h"
#include "state/engine_handle.h"
#include "t1000/t1000_journal.h"

namespace qorkiv {

// Applies `journal` (not empty) as one master transaction of `session`, under one hold of the
// lock, which waits like any statement while another session's transaction is open: each entry
// applies the rows its statement wrote on the kernel, with the values they got there, and is
// logged as them. All or nothing: at the first entry that meets another connection's change
// since the kernel's copy (a row it changed or removed no longer as it found it, a key it
// stores taken, or, once all is applied, a foreign key broken) the transaction is rolled back and
// the result is the serialization failure (40001); at any other failure it is rolled back and the
// result is "merge replay failed: {}" (after "[T1000-P4] merge_commit failed at journal[{}]: {} —
// {}" on standard error); a lock that cannot be taken gives "merge lock failed: {}", with nothing
// applied: the serialization failure's SQLSTATE when other writers held the master past the
// wait's limit, the stop's own when the client cancelled it, timed it out or ended. On success the
// outcome carries COMMIT's result and the log position its acknowledgement waits for.
StatementOutcome t1000_merge_commit(kivdb::EngineHandle& master, kivdb::SessionId session,
                                    const std::vector<JournalEntry>& journal);

}  // namespace qorkiv
