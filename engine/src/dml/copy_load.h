// COPY FROM into a table: every row of the data goes through the checks of INSERT, and the COPY
// is all or nothing: one bad row stores none of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "dml/copy_statement.h"

namespace kivdb {

class Engine;

// Whether the statement's table and listed columns exist: COPY FROM checks this before it asks
// a client for data. Fails with the error the COPY would answer.
Status check_copy_target(const Engine& engine, const CopyStatement& statement);

// The table columns a COPY of `table` reads or writes, in field order: the listed ones, or
// every column but the generated ones when none is listed. Errors: a name that is no column,
// one listed twice, or a generated column (PostgreSQL's words, 42703 / 42701 / 42P10).
Result<std::vector<std::size_t>> copy_column_positions(const Engine& engine, std::size_t table,
                                                       const std::vector<std::string>& names);

// Reads the rows of `data` in the statement's format and stores them in its table (the caller
// holds the engine lock and runs inside a statement frame). Each row is converted for its
// column, completed with SERIAL numbers and defaults and checked like an INSERT row; the first
// failure puts the table back as it was and fails with "COPY {table}, line {n}: {reason}".
// The stored rows are logged as multi-row INSERT statements of the fields as given, so that
// replay converts them the same way; inside a transaction they wait for COMMIT.
// Returns the number of rows stored.
Result<std::uint64_t> load_copy_data(Engine& engine, const CopyStatement& statement,
                                     std::string_view data);

}  // namespace kivdb
