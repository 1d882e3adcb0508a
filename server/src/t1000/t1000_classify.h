// The T1000 route's statement classes: a pure text decision, no state.
#pragma once

#include <cstdint>
#include <string_view>

namespace qorkiv {

enum class T1000Class : std::uint8_t {
    KernelRead,  // a SELECT the kernel answers as the master would
    LockingRead, // SELECT ... FOR UPDATE / FOR SHARE (in a transaction: on the master)
    MasterRead,  // a read only the master answers rightly (catalogs, sequences, SHOW ...)
    DataChange,  // INSERT, UPDATE, DELETE
    Begin,       // BEGIN [TRANSACTION | WORK | ISOLATION ...], START TRANSACTION
    Commit,      // COMMIT, END [WORK | TRANSACTION]
    Rollback,    // ROLLBACK, ABORT [WORK | TRANSACTION]
    RollbackTo,  // ROLLBACK TO [SAVEPOINT] name
    Savepoint,   // SAVEPOINT name
    Release,     // RELEASE [SAVEPOINT] name
    Setting,     // SET ...: the master's, the kernel keeps its copy
    TransactionMode,  // SET TRANSACTION ...: a mode of the open transaction, wherever it runs
    Schema,      // everything else: runs on the master, then the kernel is rebuilt
};

// The class of one statement of a script (trimmed, without its ';'), by its leading words,
// ASCII case-insensitive. A BEGIN that opens a procedural block is a schema-class statement.
T1000Class classify_t1000(std::string_view statement);

// The savepoint name of a RollbackTo, Savepoint or Release statement, as written.
std::string_view t1000_savepoint_name(std::string_view statement, T1000Class cls);

}  // namespace qorkiv
