// A T1000 transaction's journal: each write as it ran on the kernel, kept as what it did (the
// rows it added with every value, the rows it changed or removed with the values they held, the
// sequence positions it moved), so that the master applies at COMMIT exactly what the
// statements produced: the values their volatile calls, defaults and triggers drew on the
// kernel, not new ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "dml/row_effects.h"
#include "state/engine.h"

namespace qorkiv {

struct JournalEntry {
    std::string text;        // the statement, for what the server says of it
    kivdb::RowEffects rows;  // what it did
    std::string record;      // the same as a log record (dml/row_effects_record.h)
};

// Applies an entry's rows to `engine` (held exclusively) as one statement of the running
// session, logged as the record where a log is attached: "ROW EFFECTS n", or the error when the
// engine does not hold a row the entry changed or removed as the entry found it (another
// session changed it), or a row the entry adds collides on a key with a row of another
// session's; nothing of the entry stays then.
kivdb::QueryResult apply_journal_entry(kivdb::Engine& engine, const JournalEntry& entry);

// Whether the rows `journal` wrote, once all of it is applied to `engine`, break a foreign key
// that held on the kernel: a row it stores names a parent row another session removed, or a
// parent key it removed is named by a row another session stored. The kernel checked the
// transaction's own rows; only what other sessions committed since its copy can break one.
bool breaks_reference(kivdb::Engine& engine, const std::vector<JournalEntry>& journal);

// Whether a row `journal` stores, once all of it is applied to `engine`, shares the key of a
// DEFERRABLE unique constraint with another row: another session committed the key meanwhile
// (the kernel checked the transaction's own rows at its COMMIT).
bool shares_deferrable_key(kivdb::Engine& engine, const std::vector<JournalEntry>& journal);

// Whether a failed apply_journal_entry met another session's change rather than a fault.
bool met_concurrent_change(const kivdb::QueryResult& applied);

// PostgreSQL's refusal of a snapshot transaction that meets a concurrent change.
kivdb::QueryResult serialization_failure();

}  // namespace qorkiv
