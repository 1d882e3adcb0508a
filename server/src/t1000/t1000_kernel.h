// A PostgreSQL connection's T1000 kernel and the statement handling of the T1000 route.
//
// The kernel is a private copy of the master, built at the connection's first statement and
// owned by its session thread: reads run on it without any shared lock. Outside a transaction
// a data change runs on the master (logged, acknowledged once on disk); inside one every write
// runs on the kernel (data changes, COPY FROM STDIN, reads calling routines that write, and the
// triggers they fire) and what it did to rows is journalled: the rows it added with every
// value, the rows it changed or removed with the values they held. COMMIT applies the journal
// to the master all or nothing, with the values the statements produced on the kernel, and
// logs it as those rows. After the connection's own change reaches the master the kernel is
// copied again before its next use, so the connection reads its writes as the master stored
// them; other connections' changes show after that copy, after a schema statement or COPY, or
// on a new connection.
// A transaction that draws from a sequence moves to the master: a value drawn on a private
// copy could be handed to another connection too. So does one that runs a schema statement,
// which its ROLLBACK must undo, and one whose statement did more than change rows.
// COMMIT applies the journal only where the master still holds each row a statement changed or
// removed as the kernel's copy held it, and no other connection's row holds a key the
// transaction stores; else it applies nothing and fails with 40001, as PostgreSQL's snapshot
// transactions do (the first committer wins), and the client retries.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/copy.h"
#include "dml/copy_statement.h"
#include "main/statement_entry.h"
#include "state/engine.h"
#include "t1000/t1000_journal.h"
#include "t1000/t1000_pool.h"

namespace qorkiv {

struct T1000Kernel {
    std::unique_ptr<kivdb::Engine> engine;  // null: copy the master before the next use
    std::vector<JournalEntry> journal;      // writes of the open transaction, in order
    // The open transaction's BEGIN and SET TRANSACTION statements: a new copy of the master, or
    // the session's master transaction, opens the transaction with the same modes (READ ONLY).
    std::vector<std::string> modes;
    // Savepoints of the open transaction: name and the journal's length when it was set.
    std::vector<std::pair<std::string, std::size_t>> marks;
    std::chrono::steady_clock::time_point created;
    std::uint64_t kernel_id = 0;
    std::uint64_t connection_id = 0;
    std::uint64_t queries = 0;
    std::uint64_t writes = 0;
    std::uint64_t snapshot_version = 0;
    bool in_transaction = false;
    // A row-locking read of the open transaction took the master's write transaction for the
    // session: COMMIT and ROLLBACK end it there too.
    bool holds_master = false;
    // The open transaction drew from a sequence: its journal was run in the session's master
    // transaction, and its statements run there until it ends.
    bool on_master = false;
    // The open transaction is aborted (a statement of it was stopped, or its wait on the master
    // cut short): its statements fail 25P02 until COMMIT or ROLLBACK ends it, as ROLLBACK, or a
    // ROLLBACK TO a savepoint set before the stop takes it back up.
    bool aborted = false;
};

// Runs a statement on the master the way the session's other statements run (speed commands,
// the transaction turn, the log position to wait for).
using MasterRoute = std::function<StatementOutcome(std::string_view)>;

// A new kernel for connection `connection_id`, its engine copied at the first statement.
// Logs "[T1000] Kernel #{} solidified (lazy) for connection {} — snapshot v{}".
std::unique_ptr<T1000Kernel> t1000_solidify(T1000Pool& pool, std::uint64_t connection_id);

// One statement on the T1000 route. Anything thrown on the kernel is logged and answered as
// "INTERNAL: {}"; the kernel stays in use.
StatementOutcome t1000_statement(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                                 const MasterRoute& master);

// Whether a COPY ... FROM STDIN of the connection loads on its kernel: its transaction is open
// there (not moved to the master). Then the COPY is the transaction's: its own reads see the
// rows, no other connection does before COMMIT, and ROLLBACK or a refused COMMIT leaves none.
bool t1000_copies_on_kernel(const T1000Kernel& kernel);

// Whether such a COPY's table can take rows on the kernel: "COPY" or the error it answers (25P02
// in an aborted transaction).
kivdb::QueryResult t1000_check_copy_target(T1000Pool& pool, T1000Kernel& kernel,
                                           const kivdb::CopyStatement& copy);

// Loads such a COPY's data (the statement `sql`, parsed as `copy`) on the kernel and journals
// it with its data, so that COMMIT loads the same rows on the master in the transaction. A load
// that draws from a sequence moves the transaction to the master, which loads them there.
StatementOutcome t1000_copy_rows(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                                 const kivdb::CopyStatement& copy, std::string_view data,
                                 const MasterRoute& master);

// Renders a COPY ... TO STDOUT of a connection whose transaction is open on its kernel (see
// t1000_copies_on_kernel) from the kernel, so that it reads what the transaction's SELECT reads:
// its own uncommitted rows, and no other connection's commits made since its copy.
kivdb::Result<kivdb::CopyOutData> t1000_copy_out(T1000Pool& pool, T1000Kernel& kernel,
                                                 const kivdb::CopyStatement& copy);

// A COPY into the master changed its rows: the kernel is copied again before its next use.
// Nothing for a COPY loaded on the kernel.
void t1000_after_copy(T1000Pool& pool, T1000Kernel& kernel);

// The end of the connection: logs "[T1000] Kernel #{} evaporating — {} queries, {} writes,
// alive {}ms"; a journal still pending is discarded.
void t1000_evaporate(T1000Pool& pool, const T1000Kernel& kernel);

}  // namespace qorkiv
