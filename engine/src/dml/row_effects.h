// What a statement did to rows, taken from the undo log, and doing the same to another engine.
//
// A statement whose text does not decide its effect (a volatile call in it, a default, a
// trigger or routine it fires; an order replay may not repeat) is logged as its effect: the
// rows it added with every value, the rows it removed or changed identified by every value
// they held before it ran, the new values, and the sequence and SERIAL positions it moved.
// Applying the effect to an engine in the state the statement found repeats it exactly, with
// no default, trigger, constraint or routine run again (they ran when the statement did).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/value.h"
#include "state/effects_baseline.h"

namespace kivdb {

class Engine;

// One table's part of an effect. Rows hold one value per column.
struct TableEffects {
    std::string table;        // its name in the current database
    std::size_t columns = 0;  // its column count, the width of every row below
    // `added` holds every live row of the table, in order: applying removes every other row.
    bool image = false;
    std::vector<std::vector<Value>> removed;                                 // as they were
    std::vector<std::pair<std::vector<Value>, std::vector<Value>>> changed;  // before, after
    std::vector<std::vector<Value>> added;                       // in the order they were stored
    std::vector<std::pair<std::size_t, std::uint64_t>> serials;  // column, its next number
};

struct RowEffects {
    // Schema statements that come first, in order (ALTER TABLE ... ADD COLUMN ... DEFAULT
    // random(); the CREATE INDEX and ALTER TABLE a routine ran): the caller runs them before
    // applying the rows, which then replace the tables they created or rewrote. Empty for a
    // statement that changed rows only.
    std::vector<std::string> preludes;
    std::vector<TableEffects> tables;
    std::vector<SequencePosition> sequences;
};

// Where a statement starts from, taken before it runs: capture compares with it.
EffectsBaseline effects_baseline(const Engine& engine);

// The rows changed in the current database since `baseline`, read from the undo log of the
// running transaction (or statement), with the positions of the sequences moved since.
// Nothing when the changes are more than rows: a table reworked whole (TRUNCATE, ALTER TABLE
// inside a transaction), a table or a sequence created since the baseline.
std::optional<RowEffects> capture_row_effects(const Engine& engine,
                                              const EffectsBaseline& baseline);

// The effect of schema statements that rewrote tables (`preludes`, in the order they ran):
// every live row of each table created since the baseline, of each table reworked whole since,
// and of `also` (the tables the statements name); the rows changed since in any other table,
// as capture_row_effects reads them; and the positions of the sequences moved or created since.
RowEffects schema_effects(const Engine& engine, const EffectsBaseline& baseline,
                          std::vector<std::string> preludes, const std::set<std::size_t>& also);

// Applies `effects` (but its preludes) to the current database of `engine`, through the
// running transaction's undo log so that a failure or ROLLBACK puts it back. Every removed or
// changed row is found before anything changes, each in a row of its own; fails naming the
// table when a table is missing, has another column count, or holds no such row (the engine
// is not in the state the effect was taken in), and nothing is changed then.
Status apply_row_effects(Engine& engine, const RowEffects& effects);

}  // namespace kivdb
