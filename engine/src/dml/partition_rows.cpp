// UPDATE and DELETE over a partitioned table's partitions, and moving rows between them.
#include "dml/partition_rows.h"

#include <algorithm>

#include "dml/write_context.h"
#include "schema/partitions.h"
#include "state/engine.h"

namespace kivdb {

// The table itself comes first, then whatever partition_tables lists for it, so the result is
// never empty.
std::vector<std::size_t> statement_tables(const Engine& engine, std::size_t table) {
    std::vector<std::size_t> tables = {table};
    const std::vector<std::size_t> partitions = partition_tables(engine, table);
    tables.insert(tables.end(), partitions.begin(), partitions.end());
    return tables;
}

// Gives the table the new values must move to, or nullopt when the row stays in `current`; a
// routed name the store cannot find also means staying.
std::optional<std::size_t> new_home(const Engine& engine, std::size_t root, std::size_t current,
                                    const std::vector<Value>& values) {
    const TableStore& store = engine.store();
    const std::optional<std::string> partition =
        route_partition(engine, store.tables[root], values);
    // No partition accepts the row: it belongs to the partitioned table itself.
    if (!partition) return current == root ? std::nullopt : std::optional<std::size_t>(root);
    const std::optional<std::size_t> home = find_table_index(store, *partition);
    if (!home || *home == current) return std::nullopt;
    // A table below the routed one already counts as home: with current 7 listed under home 3, the
    // row stays in 7 rather than moving up to 3.
    const std::vector<std::size_t> below = partition_tables(engine, *home);
    if (std::find(below.begin(), below.end(), current) != below.end()) return std::nullopt;
    return home;
}

Status move_row(WriteContext& ctx, std::size_t row, std::size_t to, std::vector<Value> values) {
    RowSet removed;
    if (Status gone = delete_row_with_actions(ctx.engine, ctx.journal, ctx.table, row, removed);
        !gone) {
        return gone;
    }
    // The old row is already deleted here, so a failed store returns with that done; both steps
    // share ctx.journal.
    WriteContext destination(ctx.engine, to, ctx.journal);
    const Result<WrittenRow> stored = store_new_row(destination, std::move(values));
    if (!stored) return Error{stored.error()};
    // Recorded on the source context, since `destination` ends with this call; the delete and
    // store count as one update.
    ctx.written_rows.push_back(*stored);
    ++ctx.updated;
    return ok_status();
}

}  // namespace kivdb
