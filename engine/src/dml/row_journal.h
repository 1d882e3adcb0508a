// A statement's view of the undo log: the changes it makes to rows, recorded from the point
// where it began, so that a statement that fails part-way can be put back exactly as it was
// (every modifying statement is all or nothing). What it records stays in the undo log after
// it succeeds, for ROLLBACK of the open transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "core/value.h"
#include "dml/referencing_rows.h"
#include "state/transaction_state.h"

namespace kivdb {

class Engine;
class UndoLog;
struct TriggerRow;

class RowJournal {
  public:
    // A statement's journal; one opened while triggers run belongs to a statement a trigger
    // runs, and shares the firing statement's lookup of referencing rows.
    explicit RowJournal(Engine& engine);
    // A journal for part of `enclosing`'s statement (one row's write), sharing its lookup.
    RowJournal(Engine& engine, const RowJournal& enclosing);

    // The row slot `row` was appended at the end of `table` (and counted live).
    void appended(std::size_t table, std::size_t row);
    // The live row at `row` was marked dead (and uncounted).
    void killed(std::size_t table, std::size_t row);
    // The dead row at `row` was made live again (and counted).
    void revived(std::size_t table, std::size_t row);
    // The live row at `row` had these values before it was overwritten.
    void overwritten(std::size_t table, std::size_t row, std::vector<Value> old_values);
    // A SERIAL column's counter held `old_next` before the statement moved it.
    void serial_moved(std::size_t table, std::size_t column, std::uint64_t old_next);

    // A referential check the statement owes until its rows are written: the row `parent_row`
    // held a key that rows referenced under the NO ACTION foreign key `key` (its position in
    // the engine's foreign keys) when the statement changed or removed it.
    struct OwedCheck {
        std::size_t key;
        std::vector<Value> parent_row;
    };
    void owe_reference_check(std::size_t key, std::vector<Value> parent_row);
    // A key of a DEFERRABLE unique constraint that the written row shares with another row:
    // checked again once the statement's rows are written (or at COMMIT when it is deferred).
    void owe_key_check(OwedKeyCheck check);
    // Moves the checks owed here to `statement`'s journal, whose owner settles them once.
    void hand_owed_checks_to(RowJournal& statement);
    std::vector<OwedCheck> take_owed_checks();
    std::vector<OwedKeyCheck> take_owed_key_checks();

    // The statement's lookup of rows by the keys they reference.
    ReferencingRows& referencing_rows() { return *referencing_; }

    // The row the statement's triggers are firing for now, offered to a trigger routine that
    // one of them calls (state/trigger_row.h); null while none fires.
    void offer_trigger_row(TriggerRow* row) { trigger_row_ = row; }
    TriggerRow* offered_trigger_row() const { return trigger_row_; }

    // Puts back every change recorded since the journal began, newest first, and lets the
    // key structures of the touched tables rebuild. The owed checks go with the changes.
    void revert();

  private:
    Engine& engine_;
    UndoLog& log_;
    std::size_t mark_;
    // A new lookup, or the one of the statement whose triggers run now.
    static std::shared_ptr<ReferencingRows> statement_lookup(const Engine& engine);

    std::vector<OwedCheck> owed_;
    std::vector<OwedKeyCheck> owed_keys_;
    std::shared_ptr<ReferencingRows> referencing_;
    TriggerRow* trigger_row_ = nullptr;
};

}  // namespace kivdb
