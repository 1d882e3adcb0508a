// Reading a statement's row changes back from the undo log, and applying them elsewhere.
#include "dml/row_effects.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "core/row_slot.h"
#include "dml/page_store_hints.h"
#include "schema/sequence_catalog.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

using Row = std::vector<Value>;

// A row as the statement found it, rebuilt by reversing its changes on a copy.
struct RowBefore {
    // False when the row was first stored after the baseline, or when its slot is no longer in the
    // list. This differs from a row that existed but was dead: its slot was there with `live`
    // false.
    bool existed = true;
    bool live = true;
    Row values;
};

// One row of a table at its full width: cells past the row's own width read as NULL.
Row full_row(const RowSlot& slot, std::size_t columns) {
    Row values = slot.copy_values();
    // Rows can be narrower than the table, so bringing each to the table's present column count
    // lets two images of one row be compared cell by cell.
    values.resize(columns, Value::null());
    return values;
}

// Two cells hold the same value: every NULL is the same, and a float is compared by its bits.
bool same_cell(const Value& a, const Value& b) {
    // When either cell is NULL only the flags count, so whatever the other fields of a NULL hold
    // cannot make two NULLs differ.
    if (a.is_null || b.is_null) return a.is_null == b.is_null;
    return a.value_type == b.value_type && a.int_val == b.int_val &&
           std::bit_cast<std::uint64_t>(a.float_val) == std::bit_cast<std::uint64_t>(b.float_val) &&
           a.scale == b.scale && a.text == b.text;
}

bool same_row(const Row& a, const Row& b) {
    // The size test comes first because std::equal is given no end for `b` and would read past a
    // shorter row.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_cell);
}

// Rows that same_row calls equal must hash alike, so a NULL mixes in one fixed number and its
// other fields are left out, just as same_cell leaves them out. Different rows may still collide,
// so a match has to be confirmed with same_row. std::hash may differ between builds, so the result
// is for use in memory only and must not be logged.
std::uint64_t row_hash(const Row& row) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const Value& cell : row) {
        if (cell.is_null) {
            mix(0x9e3779b97f4a7c15ull);
            continue;
        }
        mix(static_cast<std::uint64_t>(cell.value_type));
        mix(static_cast<std::uint64_t>(cell.int_val));
        mix(std::bit_cast<std::uint64_t>(cell.float_val));
        mix(cell.scale);
        mix(std::hash<std::string>{}(cell.text));
    }
    return h;
}

std::vector<SequencePosition> sequence_positions(const std::vector<SequenceDef>& sequences) {
    std::vector<SequencePosition> positions;
    positions.reserve(sequences.size());
    for (const SequenceDef& s : sequences) positions.push_back({s.name, s.last_value, s.is_called});
    return positions;
}

// Whether a sequence the baseline does not hold counts as moved (its record's schema
// statements create it again at replay) or makes the effect more than rows.
enum class NewSequences : std::uint8_t { Refused, Moved };

// The sequences that moved since the baseline; nothing when one was created meanwhile and
// `created` refuses it (a replay of the effect alone would not find it).
std::optional<std::vector<SequencePosition>> moved_sequences(const Engine& engine,
                                                             const EffectsBaseline& baseline,
                                                             NewSequences created) {
    std::vector<SequencePosition> moved;
    for (const SequenceDef& s : engine.sequences) {
        // Sequences are matched by name, so their order in the catalog does not matter. Only
        // sequences present now are walked; one dropped since the baseline is not reported.
        const auto before =
            std::find_if(baseline.sequences.begin(), baseline.sequences.end(),
                         [&s](const SequencePosition& p) { return p.name == s.name; });
        const SequencePosition now{s.name, s.last_value, s.is_called};
        if (before == baseline.sequences.end()) {
            if (created == NewSequences::Refused) return std::nullopt;
            moved.push_back(now);
        } else if (!(now == *before)) {
            moved.push_back(now);
        }
    }
    return moved;
}

using RowKey = std::pair<std::size_t, std::size_t>;  // table, row

// The touched rows as they stood at the baseline, by reversing the changes newest first on a
// copy of each touched row; nothing when a change is not a row's.
struct Touched {
    // The map's order, by table and then by row position, is what gives add_row_changes its table
    // and row order.
    std::map<RowKey, RowBefore> rows;
    // Tables whose serial counter moved. They are kept apart from the rows because a counter can
    // move with no row change left to report.
    std::set<std::size_t> serial_tables;
};

// The changes to tables in `imaged` (logged whole) are passed over; a change to any other
// table created or reworked whole since the baseline makes the effect more than rows.
std::optional<Touched> touched_rows(const Engine& engine, const EffectsBaseline& baseline,
                                    const std::set<std::size_t>& imaged) {
    // Each touched row starts as a copy of its present state, and every recorded change is then
    // undone on that copy. For a row rewritten from 1 to 2, then from 2 to 3, then killed, the
    // copy starts as a dead 3; undoing the kill makes it live, and the two rewrites set it to 2
    // and then to 1, which is the row at the baseline. The store itself is left alone.
    const TableStore& store = engine.store();
    Touched touched;
    bool rows_only = true;
    // The state of a row now, the first time a change to it is met (newest first).
    const auto shadow = [&](std::size_t table, std::size_t row) -> RowBefore& {
        // Only the first meeting fills the entry; later visits, which are older changes, go on
        // from the copy as undone so far. A std::map keeps its nodes in place, so the reference
        // returned stays valid while further rows are added.
        const auto [at, fresh] = touched.rows.try_emplace({table, row});
        if (fresh) {
            const RowList& rows = store.rows[table];
            // The undo log may name a position past the end of the list as it is now; there are no
            // values to copy then, and the row counts as absent.
            if (row < rows.size()) {
                at->second.live = rows[row].live;
                at->second.values = full_row(rows[row], store.tables[table].columns.size());
            } else {
                at->second.existed = false;
                at->second.live = false;
            }
        }
        return at->second;
    };
    engine.transaction.undo_log.visit_newest_first(
        baseline.undo_mark, [&](const UndoLog::ChangeView& change) {
            // The visit is not stopped early, so once the answer is known to be "more than rows"
            // the remaining changes return here at once. Tables logged whole are passed over
            // before the tests below, which would otherwise refuse a new table.
            if (!rows_only || imaged.contains(change.table)) return;
            if (change.table >= store.tables.size() || change.table >= baseline.table_slots) {
                rows_only = false;
                return;
            }
            switch (change.kind) {
                case UndoLog::Kind::Appended:
                    // One entry can stand for a run of rows: position 10 with count 3 covers rows
                    // 10, 11 and 12. Before the append none of them was there.
                    for (std::size_t r = change.position; r < change.position + change.count; ++r) {
                        RowBefore& row = shadow(change.table, r);
                        row.existed = false;
                        row.live = false;
                    }
                    break;
                case UndoLog::Kind::Killed:
                    shadow(change.table, change.position).live = true;
                    break;
                case UndoLog::Kind::Revived:
                    shadow(change.table, change.position).live = false;
                    break;
                case UndoLog::Kind::Overwritten: {
                    RowBefore& row = shadow(change.table, change.position);
                    // The entry holds the values from before the rewrite, perhaps at an older
                    // width, so they are widened to match the row's present image in the later
                    // comparison.
                    row.values = change.old_values;
                    row.values.resize(store.tables[change.table].columns.size(), Value::null());
                    break;
                }
                case UndoLog::Kind::Serial:
                    touched.serial_tables.insert(change.table);
                    break;
                case UndoLog::Kind::Table:
                    rows_only = false;
                    break;
            }
        });
    if (!rows_only) return std::nullopt;
    return touched;
}

// Finds or starts the effect entry of one table, with `index` mapping the table to its place in
// `effects.tables`. The reference lasts only until the next call, since a new entry may make the
// vector move its elements; callers therefore fetch it again for each row.
TableEffects& effects_of(RowEffects& effects, std::map<std::size_t, std::size_t>& index,
                         const TableStore& store, std::size_t table) {
    const auto [at, fresh] = index.try_emplace(table, effects.tables.size());
    if (fresh) {
        TableEffects made;
        made.table = store.tables[table].name;
        made.columns = store.tables[table].columns.size();
        effects.tables.push_back(std::move(made));
    }
    return effects.tables[at->second];
}

void note_serials(TableEffects& table, const TableDef& def) {
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        // A Serial column is noted whatever its counter says; a column of another type only when
        // its counter is not 1.
        if (def.columns[c].value_type == ValueType::Serial || def.columns[c].next_serial != 1) {
            table.serials.emplace_back(c, def.columns[c].next_serial);
        }
    }
}

}  // namespace

EffectsBaseline effects_baseline(const Engine& engine) {
    // The undo log's size serves as the mark: entries past it were made after the baseline. The
    // table count works the same way for tables created later.
    return {engine.transaction.undo_log.size(), engine.store().tables.size(),
            sequence_positions(engine.sequences)};
}

namespace {

// Adds the row changes of `touched` to `effects`, table by table, in table and row order, so a
// table's added rows keep the order they were stored in. Tables gone since are passed over.
void add_row_changes(RowEffects& effects, const TableStore& store, Touched& touched) {
    std::map<std::size_t, std::size_t> index;
    for (auto& [key, before] : touched.rows) {
        const auto [table, row] = key;
        if (!store.tables[table].live) continue;
        const RowList& rows = store.rows[table];
        const bool live_now = row < rows.size() && rows[row].live;
        const bool live_before = before.existed && before.live;
        // A row both inserted and deleted since the baseline is dead at either end and leaves no
        // effect, nor does it create an entry for its table.
        if (!live_now && !live_before) continue;
        TableEffects& out = effects_of(effects, index, store, table);
        if (!live_now) {
            out.removed.push_back(std::move(before.values));
            continue;
        }
        Row after = full_row(rows[row], out.columns);
        // Live now but not before covers a newly stored row as well as a dead one revived; both
        // are logged as added, since a replay finds no live row to change.
        if (!live_before) {
            out.added.push_back(std::move(after));
        } else if (!same_row(before.values, after)) {
            // Only the two ends are compared, so a row taken from 5 to 7 and back to 5 is not
            // logged at all.
            out.changed.emplace_back(std::move(before.values), std::move(after));
        }
    }
    for (std::size_t table : touched.serial_tables) {
        if (!store.tables[table].live) continue;
        // effects_of starts an entry when the table has none yet, so a moved counter is logged
        // even if no row change remains.
        note_serials(effects_of(effects, index, store, table), store.tables[table]);
    }
}

}  // namespace

std::optional<RowEffects> capture_row_effects(const Engine& engine,
                                              const EffectsBaseline& baseline) {
    const TableStore& store = engine.store();
    // A table created since the baseline cannot be expressed as rows, and this test finds it
    // before the undo log is walked.
    if (store.tables.size() != baseline.table_slots) return std::nullopt;
    std::optional<std::vector<SequencePosition>> sequences =
        moved_sequences(engine, baseline, NewSequences::Refused);
    if (!sequences) return std::nullopt;
    // No table is passed as logged whole, so a single change to a table as such gives nothing;
    // schema_effects is the way to log such work.
    std::optional<Touched> touched = touched_rows(engine, baseline, {});
    if (!touched) return std::nullopt;
    RowEffects effects;
    effects.sequences = std::move(*sequences);
    add_row_changes(effects, store, *touched);
    return effects;
}

RowEffects schema_effects(const Engine& engine, const EffectsBaseline& baseline,
                          std::vector<std::string> preludes, const std::set<std::size_t>& also) {
    const TableStore& store = engine.store();
    // Collects the tables to log whole: those the caller names, those created since the baseline
    // and those with a table-level change in the undo log. Tables in this set get an image of all
    // their live rows, and the rest get plain row changes.
    std::set<std::size_t> tables = also;
    for (std::size_t t = baseline.table_slots; t < store.tables.size(); ++t) tables.insert(t);
    engine.transaction.undo_log.visit_newest_first(baseline.undo_mark,
                                                   [&](const UndoLog::ChangeView& change) {
                                                       if (change.kind == UndoLog::Kind::Table)
                                                           tables.insert(change.table);
                                                   });
    RowEffects effects;
    effects.preludes = std::move(preludes);
    for (std::size_t t : tables) {
        // A table dropped since has no rows to log, so its place in the set is skipped.
        if (t >= store.tables.size() || !store.tables[t].live) continue;
        TableEffects image;
        image.table = store.tables[t].name;
        image.columns = store.tables[t].columns.size();
        // The flag tells apply_located to kill every live row of the table before adding these, so
        // the image replaces the contents instead of adding to them.
        image.image = true;
        for (const RowSlot& slot : store.rows[t]) {
            if (slot.live) image.added.push_back(full_row(slot, image.columns));
        }
        note_serials(image, store.tables[t]);
        effects.tables.push_back(std::move(image));
    }
    // The imaged tables are passed over, so the new and reworked ones in that set neither appear
    // twice nor make this give nothing.
    if (std::optional<Touched> touched = touched_rows(engine, baseline, tables)) {
        add_row_changes(effects, store, *touched);
    }
    // Sequences created since the baseline are let through here and logged with their position,
    // because the schema statements logged along with the effect create them first.
    if (auto moved = moved_sequences(engine, baseline, NewSequences::Moved)) {
        effects.sequences = std::move(*moved);
    }
    return effects;
}

namespace {

// Finds the rows an effect names in one table, each in a row of its own: by a key the table
// has when the row holds one, else by every value through a map of the table's live rows,
// built the first time it is needed.
class RowFinder {
  public:
    RowFinder(Engine& engine, std::size_t table)
        : engine_(engine), table_(table), key_sets_(key_column_sets(engine, table)) {}

    std::optional<std::size_t> find(const Row& before) {
        const RowList& rows = engine_.store().rows[table_];
        const std::size_t columns = before.size();
        for (const KeyColumns& key : key_sets_) {
            // A key with a NULL in it does not single out a row, so it is skipped and the next key
            // is tried.
            const bool whole = std::all_of(key.begin(), key.end(), [&](std::size_t c) {
                return c < before.size() && !before[c].is_null;
            });
            if (!whole) continue;
            const std::optional<std::size_t> at = table_keys(engine_, table_).find(key, before);
            // The key only proposes a position. The row there must still be live, not yet claimed
            // and equal in every cell, so a row that has drifted from the logged one is not
            // changed by mistake.
            if (at && *at < rows.size() && rows[*at].live && !claimed_.contains(*at) &&
                same_row(full_row(rows[*at], columns), before)) {
                claimed_.insert(*at);
                return at;
            }
            // The first key without NULLs decides alone: if it leads to no matching row, neither
            // another key nor the search by values is tried.
            return std::nullopt;
        }
        // Built once and used for every later search, so many keyless rows cost one pass over the
        // table. It stays right only while the rows do not change, which holds because locating is
        // finished before anything is applied.
        if (!by_hash_) {
            by_hash_.emplace();
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (rows[r].live) by_hash_->emplace(row_hash(full_row(rows[r], columns)), r);
            }
        }
        const auto [first, last] = by_hash_->equal_range(row_hash(before));
        for (auto it = first; it != last; ++it) {
            // Equal rows share a hash, and each search must take another one: if rows 4 and 9 are
            // identical and the effect removes two such rows, the first search claims one of them
            // and the second search the other.
            if (!claimed_.contains(it->second) &&
                same_row(full_row(rows[it->second], columns), before)) {
                claimed_.insert(it->second);
                return it->second;
            }
        }
        return std::nullopt;
    }

  private:
    Engine& engine_;
    std::size_t table_;
    std::vector<KeyColumns> key_sets_;
    // Row hash to row position. A multimap, as duplicate rows and colliding hashes both put
    // several positions under one hash.
    std::optional<std::unordered_multimap<std::uint64_t, std::size_t>> by_hash_;
    // Positions already handed out, whether found by key or by values, so that no row is both
    // removed and changed.
    std::set<std::size_t> claimed_;
};

// Where each removed and changed row of one table's effect lies.
struct Located {
    std::size_t table = 0;
    std::vector<std::size_t> removed;
    // Runs in step with the effect's own list: changed[i] is the position of the row whose new
    // values are effects.changed[i].second.
    std::vector<std::size_t> changed;
};

std::string row_text(const Row& row) {
    std::string text = "(";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) text += ", ";
        text += row[i].is_null ? "NULL" : value_to_text(row[i]);
    }
    return text + ")";
}

// Checks one table's effect against the store and finds its rows, changing no row. Every way an
// ordinary effect can fail, such as a missing table, another width or a row not found, is met here
// so that applying has no failure to report.
Result<Located> locate(Engine& engine, const TableEffects& effects) {
    const std::optional<std::size_t> table = find_table_named(engine.store(), effects.table);
    if (!table) return Error{"table \"" + effects.table + "\" does not exist"};
    const std::size_t columns = engine.store().tables[*table].columns.size();
    if (columns != effects.columns) {
        return Error{"table \"" + effects.table + "\" has " + std::to_string(columns) +
                     " columns, the logged rows " + std::to_string(effects.columns)};
    }
    Located located{*table, {}, {}};
    // An image replaces all rows of the table, so there are no old rows to look up.
    if (effects.image) return located;
    RowFinder finder(engine, *table);
    const auto find = [&](const Row& before) -> Result<std::size_t> {
        if (before.size() != columns)
            return Error{"a logged row of \"" + effects.table +
                         "\" has another width than the table"};
        if (std::optional<std::size_t> at = finder.find(before)) return *at;
        return Error{"no row of \"" + effects.table + "\" holds " + row_text(before)};
    };
    for (const Row& before : effects.removed) {
        Result<std::size_t> at = find(before);
        if (!at) return Error{at.error()};
        located.removed.push_back(*at);
    }
    for (const auto& [before, after] : effects.changed) {
        Result<std::size_t> at = find(before);
        if (!at) return Error{at.error()};
        // The new values are checked before any row is written, because rewrite_row stores them
        // without looking at their width.
        if (after.size() != columns)
            return Error{"a logged row of \"" + effects.table +
                         "\" has another width than the table"};
        located.changed.push_back(*at);
    }
    for (const Row& added : effects.added) {
        if (added.size() != columns)
            return Error{"a logged row of \"" + effects.table +
                         "\" has another width than the table"};
    }
    return located;
}

void kill_row(Engine& engine, std::size_t table, std::size_t row) {
    TableStore& store = engine.store();
    // The values are copied out first, as the index is told which values the dead row held. The
    // slot itself stays in the list, so the positions of other rows do not move.
    const Row values = store.rows[table][row].copy_values();
    store.rows[table][row].live = false;
    if (store.tables[table].live_rows > 0) --store.tables[table].live_rows;
    engine.key_indexes.row_killed(store, table, row, values);
    engine.transaction.undo_log.killed(table, row);
}

void rewrite_row(Engine& engine, std::size_t table, std::size_t row, const Row& values) {
    TableStore& store = engine.store();
    // The old values are moved out of the slot, lent to the key indexes and only then given to the
    // undo log; handing them to the log earlier would leave the index update with an emptied row.
    Row old_values = store.rows[table][row].take_values();
    store.rows[table][row].assign(values);
    engine.key_indexes.row_rewritten(store, table, row, old_values);
    engine.transaction.undo_log.overwritten(table, row, std::move(old_values));
}

void add_row(Engine& engine, std::size_t table, const Row& values) {
    TableStore& store = engine.store();
    store.rows[table].emplace_back(values, true);
    ++store.tables[table].live_rows;
    ++store.tables[table].insert_counter;
    // The new row's position is known only after it is appended, and the undo log, the key indexes
    // and the hint all name the row by it.
    const std::size_t row = store.rows[table].size() - 1;
    engine.transaction.undo_log.appended(table, row);
    engine.key_indexes.row_appended(store, table, row);
    hint_stored_row(engine, table, row);
}

void apply_located(Engine& engine, const TableEffects& effects, const Located& at) {
    const std::size_t t = at.table;
    // The list does not change size in this loop, since killing only clears a flag; rows added
    // below come after it and are not caught by it.
    if (effects.image) {
        const RowList& rows = engine.store().rows[t];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].live) kill_row(engine, t, r);
        }
    }
    // The positions found earlier stay valid through all three steps: a kill leaves its slot in
    // place, a rewrite reuses its slot, and additions go to the end.
    for (std::size_t row : at.removed) kill_row(engine, t, row);
    for (std::size_t i = 0; i < at.changed.size(); ++i) {
        rewrite_row(engine, t, at.changed[i], effects.changed[i].second);
    }
    for (const Row& row : effects.added) add_row(engine, t, row);
    std::vector<ColumnDef>& columns = engine.store().tables[t].columns;
    for (const auto& [column, next] : effects.serials) {
        // A counter already at the logged value is left alone, which also saves an undo entry for
        // a move that did not happen.
        if (column >= columns.size() || columns[column].next_serial == next) continue;
        // The undo log gets the counter's old value, so this has to come before the assignment.
        engine.transaction.undo_log.serial_moved(t, column, columns[column].next_serial);
        columns[column].next_serial = next;
    }
}

}  // namespace

// Works in two passes: every table's rows are located first, and only when all are found is
// anything changed. An effect over two tables whose second one lacks a row therefore leaves the
// first table untouched too.
Status apply_row_effects(Engine& engine, const RowEffects& effects) {
    std::vector<Located> located;
    located.reserve(effects.tables.size());
    for (const TableEffects& table : effects.tables) {
        Result<Located> at = locate(engine, table);
        if (!at) return Error{"cannot apply logged rows: " + at.error()};
        located.push_back(std::move(*at));
    }
    for (std::size_t i = 0; i < located.size(); ++i) {
        apply_located(engine, effects.tables[i], located[i]);
    }
    for (const SequencePosition& position : effects.sequences) {
        // A sequence that is not in the catalog is passed over without an error. The position is
        // set directly, with no undo entry made here, unlike the row and serial changes above.
        if (SequenceDef* sequence = find_sequence(engine.sequences, position.name)) {
            sequence->last_value = position.last_value;
            sequence->is_called = position.is_called;
        }
    }
    return ok_status();
}

}  // namespace kivdb
