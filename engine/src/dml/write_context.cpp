// Storing and rewriting rows of a statement's target table.
#include "dml/write_context.h"

#include "dml/page_store_hints.h"
#include "dml/referential_actions.h"
#include "dml/row_validation.h"
#include "schema/partitions.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"

namespace kivdb {

// Validation runs against the context's table before routing, so a violation returns before a row
// is appended. The journal and the key indexes are told afterwards because both need the position
// the row landed at.
Result<WrittenRow> store_new_row(WriteContext& ctx, const std::vector<Value>& values,
                                 const RowKeyHashes* hashes) {
    if (!ctx.checks) ctx.checks = table_checks(ctx.engine, ctx.table);
    if (std::optional<std::string> violation =
            validate_row(ctx.engine, ctx.table, values, std::nullopt, *ctx.checks, hashes,
                         &ctx.journal)) {
        return Error{*violation};
    }
    TableStore& store = ctx.engine.store();
    // A partitioned table's row goes to the partition whose bound accepts its key.
    const std::optional<std::string> partition =
        route_partition(ctx.engine, store.tables[ctx.table], values);
    // Without a partition the row stays in the context's table. A partition name that matches no
    // table leaves this empty, and the insert fails before anything is appended.
    const std::optional<std::size_t> target =
        partition ? find_table_index(store, *partition) : std::optional<std::size_t>(ctx.table);
    if (!target) return Error{"INSERT failed"};
    insert_row_at(store, *target, values);
    std::size_t row = store.rows[*target].size() - 1;
    ctx.journal.appended(*target, row);
    // The hashes are of the context's table's keys, not of a partition's.
    ctx.engine.key_indexes.row_appended(store, *target, row,
                                        *target == ctx.table ? hashes : nullptr);
    hint_stored_row(ctx.engine, *target, row);
    ++ctx.inserted;
    return WrittenRow{*target, row};
}

// Shares the cached checks with store_new_row, but takes no hashes and passes no journal, and it
// appends nothing.
Status check_new_row(WriteContext& ctx, const std::vector<Value>& values) {
    if (!ctx.checks) ctx.checks = table_checks(ctx.engine, ctx.table);
    if (std::optional<std::string> violation =
            row_violation(ctx.engine, ctx.table, values, *ctx.checks)) {
        return Error{*violation};
    }
    return ok_status();
}

void prefetch_new_row(WriteContext& ctx, const std::vector<Value>& values, RowKeyHashes& hashes) {
    if (!ctx.checks) ctx.checks = table_checks(ctx.engine, ctx.table);
    // Cleared before the early return, so an object reused from an earlier row never carries that
    // row's hashes into store_new_row.
    hashes.clear();
    if (ctx.checks->key_sets.empty()) return;
    ctx.engine.key_indexes.keys(ctx.engine.store(), ctx.table, ctx.checks->key_sets)
        .prefetch(values, hashes);
}

// The row is noted and counted only after the rewrite succeeds. Unlike store_new_row, this adds to
// written_rows itself, so a caller that adds it again would return it twice.
Status rewrite_row(WriteContext& ctx, std::size_t row, std::vector<Value> values) {
    Status done =
        rewrite_row_with_actions(ctx.engine, ctx.journal, ctx.table, row, std::move(values));
    if (!done) return done;
    ctx.written_rows.push_back({ctx.table, row});
    ++ctx.updated;
    return ok_status();
}

Value next_serial_value(WriteContext& ctx, std::size_t column) {
    const TableDef& table = ctx.engine.store().tables[ctx.table];
    ColumnDef& col = ctx.engine.store().tables[ctx.table].columns[column];
    // The old counter must be journalled before the increment: with next_serial at 5, the journal
    // gets 5, the row gets 5 and the counter becomes 6.
    ctx.journal.serial_moved(ctx.table, column, col.next_serial);
    const auto value = static_cast<std::int64_t>(col.next_serial++);
    // The insert drew from the column's sequence: currval and lastval answer it in this session.
    ctx.engine.activity->sessions.record_sequence_value(ctx.engine.statement().asking_session,
                                                        serial_sequence_name(table.name, col.name),
                                                        value, true);
    return Value::typed_int(value, ValueType::Integer);
}

void note_explicit_serial(WriteContext& ctx, std::size_t column, const Value& value) {
    ColumnDef& col = ctx.engine.store().tables[ctx.table].columns[column];
    // Values below 1 must stop here, since a negative one would turn into a huge unsigned number
    // in the cast below.
    if (value.is_null || value.int_val < 1) return;
    auto next = static_cast<std::uint64_t>(value.int_val) + 1;
    // The counter only moves forward: at 5, an explicit 9 makes it 10, while an explicit 3 leaves
    // it at 5.
    if (next > col.next_serial) {
        ctx.journal.serial_moved(ctx.table, column, col.next_serial);
        col.next_serial = next;
    }
}

// Reads the rows as they stand in the store at the time of the call, in the order written.
std::vector<std::vector<Value>> written_values(const WriteContext& ctx) {
    std::vector<std::vector<Value>> rows;
    for (const WrittenRow& w : ctx.written_rows) {
        rows.push_back(ctx.engine.store().rows[w.table][w.row].copy_values());
    }
    return rows;
}

}  // namespace kivdb
