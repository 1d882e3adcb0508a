// Putting back the row changes of a failed statement.
#include "dml/row_journal.h"

#include "lib/engine.h"

namespace kivdb {

void RowJournal::revert(Engine& engine) {
    TableStore& store = engine.store();
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->table >= store.tables.size()) continue;
        TableDef& def = store.tables[it->table];
        RowList& rows = store.rows[it->table];
        switch (it->kind) {
            case Kind::Appended:
                if (!rows.empty()) {
                    if (rows.back().live && def.live_rows > 0) --def.live_rows;
                    rows.pop_back();
                }
                break;
            case Kind::Killed:
                if (it->position < rows.size() && !rows[it->position].live) {
                    rows[it->position].live = true;
                    ++def.live_rows;
                }
                break;
            case Kind::Overwritten:
                if (it->position < rows.size()) rows[it->position].values = std::move(it->old_values);
                break;
            case Kind::Serial:
                if (it->position < def.columns.size()) def.columns[it->position].next_serial = it->old_next;
                break;
        }
        engine.key_indexes.invalidate(it->table);
    }
    entries_.clear();
}

}  // namespace kivdb
