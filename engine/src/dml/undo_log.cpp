// Recording and reversing row and table changes.
#include "dml/undo_log.h"

#include <utility>

#include "schema/key_index.h"
#include "state/engine.h"

namespace kivdb {

// A run keeps its first row in old_next and its length in position. Appending rows 7, 8 and 9
// leaves old_next 7 and position 3, so row 10 extends the run because 7 + 3 is 10, while row 12 or
// another table starts a new entry.
void UndoLog::appended(std::size_t table, std::size_t row) {
    // Once size() has returned 4, the entry at index 3 is closed to merging. Growing it would hide
    // later rows below the mark, and revert_to(4) would leave them in the table.
    if (entries_.size() > sealed_) {
        Entry& last = entries_.back();
        if (last.kind == Kind::Appended && last.table == table &&
            last.old_next + last.position == row) {
            ++last.position;
            return;
        }
    }
    entries_.push_back({Kind::Appended, table, 1, row, {}, {}, {}});
}

// The run is cut off when it reaches the end of the table and only marked dead when other rows
// follow, because removing it then would shift their positions. For first row 5 and count 3, a
// table of 8 rows shrinks to 5, while in a table of 10 rows 5 to 7 die and 8 and 9 stay put.
void UndoLog::reverse_append(TableDef& def, RowList& rows, const Entry& entry) {
    const std::size_t first = entry.old_next;
    const std::size_t end = first + entry.position;
    if (first >= rows.size()) return;
    if (end >= rows.size()) {
        while (rows.size() > first) {
            // A row that is already dead was uncounted when it died, so only live ones lower the
            // count, which stops at zero.
            if (rows.back().live && def.live_rows > 0) --def.live_rows;
            rows.pop_back();
        }
        return;
    }
    for (std::size_t row = first; row < end; ++row) {
        if (!rows[row].live) continue;
        rows[row].live = false;
        if (def.live_rows > 0) --def.live_rows;
    }
}

void UndoLog::killed(std::size_t table, std::size_t row) {
    entries_.push_back({Kind::Killed, table, row, 0, {}, {}, {}});
}

void UndoLog::revived(std::size_t table, std::size_t row) {
    entries_.push_back({Kind::Revived, table, row, 0, {}, {}, {}});
}

void UndoLog::overwritten(std::size_t table, std::size_t row, std::vector<Value> old_values) {
    entries_.push_back({Kind::Overwritten, table, row, 0, std::move(old_values), {}, {}});
}

void UndoLog::serial_moved(std::size_t table, std::size_t column, std::uint64_t old_next) {
    entries_.push_back({Kind::Serial, table, column, old_next, {}, {}, {}});
}

void UndoLog::table_replaced(std::size_t table, TableDef def, RowList rows) {
    entries_.push_back({Kind::Table, table, 0, 0, {}, std::move(def), std::move(rows)});
}

void UndoLog::reverse(TableStore& store, KeyIndexCatalog& keys, Entry& entry) {
    TableDef& def = store.tables[entry.table];
    RowList& rows = store.rows[entry.table];
    switch (entry.kind) {
        case Kind::Appended:
            reverse_append(def, rows, entry);
            break;
        case Kind::Killed:
            // The count changes only together with the flag, so an entry whose row is already in
            // the wanted state leaves live_rows alone.
            if (entry.position < rows.size() && !rows[entry.position].live) {
                rows[entry.position].live = true;
                ++def.live_rows;
            }
            break;
        case Kind::Revived:
            if (entry.position < rows.size() && rows[entry.position].live) {
                rows[entry.position].live = false;
                if (def.live_rows > 0) --def.live_rows;
            }
            break;
        case Kind::Overwritten:
            if (entry.position < rows.size()) {
                RowSlot& slot = rows[entry.position];
                // The values being undone are taken out before the old ones go in, since
                // row_rewritten needs them to update the key structures.
                const std::vector<Value> replaced = slot.take_values();
                slot.assign(std::move(entry.old_values));
                // The common undo (a short transaction's UPDATE) keeps the key structures
                // current instead of making the next statement rebuild them.
                if (slot.live) {
                    keys.row_rewritten(store, entry.table, entry.position, replaced);
                    return;
                }
            }
            break;
        case Kind::Serial:
            if (entry.position < def.columns.size()) {
                def.columns[entry.position].next_serial = entry.old_next;
            }
            break;
        case Kind::Table:
            def = std::move(entry.def);
            rows = std::move(entry.rows);
            break;
    }
    // Reached by each kind except an overwrite of a live row, which has returned above.
    keys.invalidate(entry.table);
}

// Newest first matters when one row changed twice: for A to B to C the log holds A then B, and
// reversing restores B and then A.
void UndoLog::revert_to(TableStore& store, KeyIndexCatalog& keys, std::size_t mark) {
    while (entries_.size() > mark) {
        Entry& entry = entries_.back();
        if (entry.table < store.tables.size() && entry.table < store.rows.size()) {
            reverse(store, keys, entry);
        }
        entries_.pop_back();
    }
}

void capture_table(Engine& engine, std::size_t table, TableCapture how) {
    TableStore& store = engine.store();
    if (table >= store.tables.size() || table >= store.rows.size()) return;
    const bool keep =
        engine.transaction.in_transaction || !engine.statement().nesting.frames.empty();
    if (how == TableCapture::Take) {
        // When nothing is to be kept, the rows moved out here are destroyed as this block ends.
        RowList rows = std::exchange(store.rows[table], RowList{});
        if (keep)
            engine.transaction.undo_log.table_replaced(table, store.tables[table], std::move(rows));
        return;
    }
    // Inside another statement (a procedural block) the enclosing one may still fail.
    if (!engine.transaction.in_transaction && engine.statement().nesting.depth() <= 1) return;
    engine.transaction.undo_log.table_replaced(table, store.tables[table], store.rows[table]);
}

}  // namespace kivdb
