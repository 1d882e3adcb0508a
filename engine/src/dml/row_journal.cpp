// A statement's changes to rows, recorded in the engine's undo log.
#include "dml/row_journal.h"

#include <utility>

#include "state/engine.h"

namespace kivdb {

// Forwards a statement's row changes to the transaction's undo log and keeps only the log's length
// at construction as its mark, so journals nest: reverting an inner one goes back to its own mark
// and leaves earlier entries alone. The lookup of referencing rows is shared among a firing
// statement, its parts and the statements its triggers run. Owed checks wait in the journal until
// they are taken, handed to another journal or dropped by a revert.
std::shared_ptr<ReferencingRows> RowJournal::statement_lookup(const Engine& engine) {
    const std::vector<RowJournal*>& firing = engine.statement().firing_journals;
    if (firing.empty()) return std::make_shared<ReferencingRows>();
    return firing.back()->referencing_;
}

// The mark is the log's size at this moment, so the journal must be opened before the statement's
// first change; an earlier change would survive a revert.
RowJournal::RowJournal(Engine& engine)
    : engine_(engine),
      log_(engine.transaction.undo_log),
      mark_(log_.size()),
      referencing_(statement_lookup(engine)) {}

RowJournal::RowJournal(Engine& engine, const RowJournal& enclosing)
    : engine_(engine),
      log_(engine.transaction.undo_log),
      mark_(log_.size()),
      referencing_(enclosing.referencing_) {}

void RowJournal::appended(std::size_t table, std::size_t row) { log_.appended(table, row); }

void RowJournal::killed(std::size_t table, std::size_t row) { log_.killed(table, row); }

void RowJournal::revived(std::size_t table, std::size_t row) { log_.revived(table, row); }

// The lookup is told as well, because the new values may reference a different key than the ones
// it has seen.
void RowJournal::overwritten(std::size_t table, std::size_t row, std::vector<Value> old_values) {
    log_.overwritten(table, row, std::move(old_values));
    referencing_->row_rewritten(table, row);
}

void RowJournal::serial_moved(std::size_t table, std::size_t column, std::uint64_t old_next) {
    log_.serial_moved(table, column, old_next);
}

void RowJournal::owe_reference_check(std::size_t key, std::vector<Value> parent_row) {
    owed_.push_back({key, std::move(parent_row)});
}

void RowJournal::owe_key_check(OwedKeyCheck check) { owed_keys_.push_back(std::move(check)); }

// Both lists are cleared after the moves, so a later take from this journal yields nothing and no
// check is settled twice.
void RowJournal::hand_owed_checks_to(RowJournal& statement) {
    for (OwedCheck& owed : owed_) statement.owed_.push_back(std::move(owed));
    owed_.clear();
    for (OwedKeyCheck& owed : owed_keys_) statement.owed_keys_.push_back(std::move(owed));
    owed_keys_.clear();
}

std::vector<RowJournal::OwedCheck> RowJournal::take_owed_checks() {
    return std::exchange(owed_, {});
}

std::vector<OwedKeyCheck> RowJournal::take_owed_key_checks() { return std::exchange(owed_keys_, {}); }

void RowJournal::revert() {
    owed_.clear();
    owed_keys_.clear();
    referencing_->forget();
    log_.revert_to(engine_.store(), engine_.key_indexes, mark_);
}

}  // namespace kivdb
