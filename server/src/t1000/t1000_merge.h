// The merge of a T1000 transaction's journal into the master at COMMIT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "main/statement_entry.h"
#include "state/engine.h"
#include "state/engine_handle.h"
#include "t1000/t1000_journal.h"

namespace qorkiv {

// One journalled statement on the master the caller holds exclusively: an INSERT, UPDATE or
// SELECT in normal form takes execute_sql_fast's short road, anything else execute_sql. It
// takes no lock; the answer, log record and undo are those of execute_sql.
kivdb::QueryResult t1000_rewrite_write(kivdb::Engine& engine, std::string_view statement);

// Replays `journal` (not empty) as one master transaction of `session`, under one hold of the
// lock, which waits like any statement while another session's transaction is open, each
// statement at the instant it first ran. All or nothing: at the first failing statement the
// transaction is rolled back and the result is "merge replay failed: {}" (after "[T1000-P4]
// merge_commit failed at journal[{}]: {} — {}" on standard error); at the first statement
// whose replay answers or changes otherwise than it did on the kernel (another connection
// changed its rows since the kernel's copy) it is rolled back and the result is the
// serialization failure (40001); a lock that cannot be taken gives "merge lock failed: {}".
// On success the outcome carries COMMIT's result and the log position its acknowledgement
// waits for.
StatementOutcome t1000_merge_commit(kivdb::EngineHandle& master, kivdb::SessionId session,
                                    const std::vector<JournalEntry>& journal);

}  // namespace qorkiv
