// The one transaction state of the engine, shared by every connection.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kivdb {

struct Savepoint {
    std::string name;
    std::size_t undo_length = 0;  // length of the undo log when the savepoint was set
};

struct TransactionState {
    bool in_transaction = false;
    // Texts of logged statements run inside the open transaction, written to the log at COMMIT.
    std::vector<std::string> pending_statements;
    std::vector<Savepoint> savepoints;
};

}  // namespace kivdb
