// The state one modifying statement carries while it writes rows of its target table: the
// journal that makes it all-or-nothing, and the rows it wrote (for RETURNING).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/value.h"
#include "dml/row_journal.h"
#include "dml/row_validation.h"
#include "schema/key_index.h"

namespace kivdb {

class Engine;

// A row the statement wrote: its table (the context's, or a partition a row was routed to) and
// its position there.
struct WrittenRow {
    std::size_t table;
    std::size_t row;
};

struct WriteContext {
    WriteContext(Engine& target_engine, std::size_t target_table)
        : engine(target_engine), table(target_table), journal(target_engine) {}
    // The writes to one table of a statement that journals in `statement`.
    WriteContext(Engine& target_engine, std::size_t target_table, const RowJournal& statement)
        : engine(target_engine), table(target_table), journal(target_engine, statement) {}

    Engine& engine;
    std::size_t table;
    RowJournal journal;
    std::vector<WrittenRow> written_rows;  // in the order written
    std::uint64_t inserted = 0;
    std::uint64_t updated = 0;
    // The target's CHECK constraints, looked up when the first new row is stored.
    std::optional<TableChecks> checks;
};

// Validates and appends one new row to the context's table (or to the partition that takes it)
// and returns where it went; a caller that answers for the rows it wrote notes it in
// written_rows. `hashes`, when given, are the row's key hashes from prefetch_new_row. Fails
// with the violation.
Result<WrittenRow> store_new_row(WriteContext& ctx, const std::vector<Value>& values,
                                 const RowKeyHashes* hashes = nullptr);

// The checks of a new row by itself (dml/row_validation.h's row_violation), for a writer that
// must refuse a row that breaks them before it looks for a row the new one collides with.
Status check_new_row(WriteContext& ctx, const std::vector<Value>& values);

// Asks the cache for what storing `values` as a new row will probe in the key structures, so
// that a bulk writer that knows its next rows finds their slots at hand, and leaves the row's
// key hashes in `hashes` for its store_new_row. Looks up the table's checks and key structures
// as storing a row does; changes no row.
void prefetch_new_row(WriteContext& ctx, const std::vector<Value>& values, RowKeyHashes& hashes);

// Writes new values over the live row at `row` (the row never collides with itself), applying
// the ON UPDATE actions of foreign keys that reference a changed key. Fails with the violation;
// the caller reverts the journal then.
Status rewrite_row(WriteContext& ctx, std::size_t row, std::vector<Value> values);

// Hands out the next number of a SERIAL column (journalled).
Value next_serial_value(WriteContext& ctx, std::size_t column);
// An explicit value was written into a SERIAL column: later numbers continue after it.
void note_explicit_serial(WriteContext& ctx, std::size_t column, const Value& value);

// Values of the written rows, for RETURNING.
std::vector<std::vector<Value>> written_values(const WriteContext& ctx);

}  // namespace kivdb
