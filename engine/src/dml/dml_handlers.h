// dml/ owns: INSERT, UPDATE, DELETE, ON CONFLICT, COPY, triggers' firing, row validation, the
//        transaction words and the undo log.
//      uses: core/, state/, expr/, schema/ and persistence/, never statement/.
//      used by: the statement road.
//
// Data modification and transactions: the transaction words and the row statements.
//
// Every statement handler of this subsystem, grouped by the file that holds it. Each takes
// the engine (the caller holds the engine lock) and the normalised statement text T, or its
// upper-cased copy U where the parameter is named `upper`, and answers the statement
// completely; failures travel in the QueryResult. The dispatch table names them.
#pragma once

#include <string_view>

#include "core/query_result.h"
#include "core/transaction_modes.h"

namespace kivdb {

class Engine;

// dml/deferred_constraints.cpp: SET CONSTRAINTS { ALL | name [, ...] } { DEFERRED | IMMEDIATE }
QueryResult set_constraints(Engine& engine, std::string_view text);

// dml/transaction.cpp: transaction words and savepoints
QueryResult begin_transaction(Engine& engine, const TransactionModes& modes = {});
QueryResult commit_transaction(Engine& engine);
QueryResult rollback_transaction(Engine& engine);
// Ends the running transaction's changes as ROLLBACK does, leaving it aborted: its statements
// answer 25P02 until the session ends it (a deadlock chose it, or a statement of it was stopped
// or its wait cut short).
void abort_transaction(Engine& engine);
// The failure of a statement sent inside an aborted transaction (25P02).
QueryResult aborted_transaction_failure();
// A statement in a lost transaction (TransactionState::lost): ROLLBACK, COMMIT, END or ABORT
// end it, answered "ROLLBACK"; anything else fails with 25P02 and changes nothing.
QueryResult answer_in_lost_transaction(Engine& engine, std::string_view stripped);
QueryResult create_savepoint(Engine& engine, std::string_view savepoint);
QueryResult release_savepoint(Engine& engine, std::string_view savepoint);
QueryResult rollback_to_savepoint(Engine& engine, std::string_view savepoint);

// dml/view_dml.cpp: INSERT, UPDATE and DELETE (through simple views too)
QueryResult insert_via_view(Engine& engine, std::string_view text);
QueryResult update_via_view(Engine& engine, std::string_view text);
QueryResult delete_via_view(Engine& engine, std::string_view text);

// dml/merge.cpp: MERGE
QueryResult exec_merge(Engine& engine, std::string_view text);

// dml/copy.cpp: COPY
QueryResult copy_to(Engine& engine, std::string_view text);
QueryResult copy_from(Engine& engine, std::string_view text);

}  // namespace kivdb
