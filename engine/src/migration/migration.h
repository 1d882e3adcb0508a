// migration/ owns: importing other systems' data: pg_dump and mysqldump text and CSV become a
//            plan of statements for this engine, and a plan runs through the statement entry.
//            uses: core/, the statement entry through state/nested_statement.h, the shared
//            name and literal writers of backup/ and schema/.
//            used by: the console's import routes.
//
// The records that travel between the two steps of an import, and its three entry operations.
// Parsing needs no engine, changes nothing and never fails: what it does not understand is
// counted in `ignored`. Execution runs a plan's statements in order and never stops at a failed
// one; consecutive rows of one table run as multi-row statements, and a batch that fails runs
// again row by row, so each failure is reported as if every row had run alone. The field names are
// also the keys under which the console shows the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivdb {

class Engine;

// One statement to run. `table` names the table it concerns (for "set_val" and
// "create_sequence" the sequence) as a plain name, unquoted; `sql` already holds it quoted
// where it needs quotes. Kinds: "create_table", "create_index", "insert", "set_val",
// "create_sequence", "create_view", "alter_table", "ignored".
struct MigrationAction {
    std::string sql;
    std::string table;
    std::string kind;
    // For an "insert" of one row that ends with its parenthesised values: where they begin, so
    // that consecutive rows of one table under the same head can run as one statement; 0 when
    // the text is taken whole.
    std::size_t row_at = 0;
};

// A table a plan creates: its name and the (column name, engine type name) pairs in
// definition order ("INTEGER", "SERIAL", "TEXT", ...; no constraint words).
struct MigrationTable {
    std::string name;
    std::vector<std::pair<std::string, std::string>> columns;
};

struct MigrationPlan {
    std::vector<MigrationAction> statements;  // in the order of the input text
    std::vector<MigrationTable> tables;       // one per "create_table" action, same order
    std::vector<std::string> warnings;
    std::uint64_t data_rows = 0;  // "insert" actions made
    std::uint64_t ignored = 0;    // statements passed over (always 0 for CSV)
};

// At most kMaxMigrationErrors texts "[kind] table: message", in order of failure.
inline constexpr std::size_t kMaxMigrationErrors = 50;

struct MigrationReport {
    std::vector<std::string> errors;
    std::uint64_t total = 0;
    std::uint64_t executed = 0;  // equals total at the end
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
};

// 0 pg_dump, 1 mysqldump, any other value CSV.
using MigrationSource = int;
inline constexpr MigrationSource kMigrationFromPostgres = 0;
inline constexpr MigrationSource kMigrationFromMysql = 1;

// The table a CSV import fills when the caller names none.
inline constexpr std::string_view kDefaultCsvTable = "imported_data";

// Reads a dump (or CSV text into kDefaultCsvTable) into a plan. Pure: no engine, no failure.
// Memory stays proportional to the content: a plan whose statements would outgrow
// kPlanBytesPerInputByte times the content (plus a fixed allowance) stops taking statements and
// says so in a warning.
MigrationPlan parse_migration(MigrationSource source, std::string_view content);

// CSV text into a plan that creates and fills `table`.
MigrationPlan import_csv_actions(std::string_view content, std::string_view table);

// Runs the actions in order through the statement entry, each as a top-level statement of its
// own (logged and checkpointed as a client's would be), never stopping at a failure. The caller
// holds the engine lock for the whole call and, once it has released it, waits for the log to
// reach the disk before it reports the import done, as a session does for its statements.
MigrationReport execute_migration(Engine& engine, const std::vector<MigrationAction>& actions);

}  // namespace kivdb
