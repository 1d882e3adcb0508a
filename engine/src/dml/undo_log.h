// The undo log: every change a statement makes to table rows and table slots, newest last,
// so that a failed statement, a ROLLBACK and a ROLLBACK TO can put them back exactly.
//
// Row writers record each row they append, kill or overwrite (a few words and, for an
// overwrite, the former values), so the cost of undo is proportional to what changed, never
// to the size of a table. A run of appends to one table is one entry with a count, so a bulk
// load keeps no per-row undo state. Statements that rework a whole table (TRUNCATE, DROP TABLE,
// ALTER TABLE, VACUUM) record the table's definition and rows once, through capture_table.
//
// Entries address tables and rows by position in the current TableStore, which stays stable
// (dead rows and dropped tables keep their slots). Reversal is bounds-checked: an entry whose
// table or row no longer exists is skipped. Other transactions may have appended rows after a
// transaction's own: reversing an append then kills the rows instead of cutting them off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

class Engine;
class KeyIndexCatalog;

class UndoLog {
  public:
    // The row slot `row` was appended at the end of `table` (and counted live).
    void appended(std::size_t table, std::size_t row);
    // The live row at `row` was marked dead (and uncounted).
    void killed(std::size_t table, std::size_t row);
    // The dead row at `row` was made live again (and counted).
    void revived(std::size_t table, std::size_t row);
    // The live row at `row` had these values before it was overwritten.
    void overwritten(std::size_t table, std::size_t row, std::vector<Value> old_values);
    // A SERIAL column's counter held `old_next` before it moved.
    void serial_moved(std::size_t table, std::size_t column, std::uint64_t old_next);
    // The whole table, definition and rows, as it stood before a statement reworked it.
    void table_replaced(std::size_t table, TableDef def, RowList rows);

    // The current position, to revert to later. Entries recorded after it never merge into
    // the ones before it, so reverting to it undoes exactly what came after.
    std::size_t size() const {
        // Written only when it moves: statements that change nothing (and run side by side
        // under the shared lock) find it already in place and only read it.
        if (sealed_ != entries_.size()) sealed_ = entries_.size();
        return sealed_;
    }
    // Drops every entry without reversing it (the changes are kept).
    void clear() {
        entries_.clear();
        sealed_ = 0;
    }
    // Reverses the entries newest first until only `mark` remain (none when the log is not
    // longer than that). The key structures follow restored row values; those of a table
    // that lost or regained rows are dropped, to be rebuilt on their next use.
    void revert_to(TableStore& store, KeyIndexCatalog& keys, std::size_t mark);

    enum class Kind : std::uint8_t { Appended, Killed, Revived, Overwritten, Serial, Table };
    // One recorded change as a reader sees it: `position` is the row (the first row of a run
    // for Appended, the column for Serial), `count` the rows of an Appended run, `old_values`
    // an Overwritten row's former values (empty otherwise).
    struct ChangeView {
        Kind kind;
        std::size_t table;
        std::size_t position;
        std::size_t count;
        const std::vector<Value>& old_values;
    };
    // Shows the entries recorded since `mark` to `visit`, newest first, as revert_to would
    // reverse them; a mark beyond the log shows nothing.
    template <typename Visit>
    void visit_newest_first(std::size_t mark, const Visit& visit) const {
        for (std::size_t i = entries_.size(); i > mark; --i) {
            const Entry& entry = entries_[i - 1];
            const bool run = entry.kind == Kind::Appended;
            visit(ChangeView{entry.kind, entry.table,
                             run ? static_cast<std::size_t>(entry.old_next) : entry.position,
                             run ? entry.position : 1, entry.old_values});
        }
    }

  private:
    struct Entry {
        Kind kind;
        std::size_t table;
        std::size_t position;           // row, column for Serial, rows appended for Appended
        std::uint64_t old_next;         // Serial; the first row appended for Appended
        std::vector<Value> old_values;  // Overwritten
        TableDef def;                   // Table
        RowList rows;                   // Table
    };
    static void reverse(TableStore& store, KeyIndexCatalog& keys, Entry& entry);
    static void reverse_append(TableDef& def, RowList& rows, const Entry& entry);
    std::vector<Entry> entries_;
    mutable std::size_t sealed_ = 0;  // entries below this may be a revert target's
};

enum class TableCapture : std::uint8_t {
    Copy,  // the rows stay where they are; a copy is kept
    Take,  // the rows move into the log; the table's row list is left empty
};

// The one place a statement that reworks a whole table records it first. Copy is only kept
// inside a transaction or an enclosing statement (outside them a reworking statement is not
// undone, and copying would cost a pass over the table); Take always empties the row list and
// keeps the rows for as long as the undo log needs them.
void capture_table(Engine& engine, std::size_t table, TableCapture how);

}  // namespace kivdb
